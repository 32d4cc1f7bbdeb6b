// Finds the inline scripts and styles of an HTML page, for the page's content security policy.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velmora::asset_gen {

struct InlineBlocks {
  std::vector<std::string_view> scripts;  // contents of <script> elements without src
  std::vector<std::string_view> styles;   // contents of <style> elements
};

InlineBlocks find_inline_blocks(std::string_view html);

// "'sha256-<Base64 of the digest>'".
std::string csp_hash(std::string_view content);

}  // namespace velmora::asset_gen
