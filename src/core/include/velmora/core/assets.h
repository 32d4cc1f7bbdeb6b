// The asset table: Brotli-compressed files of the web build, compiled into the
// executable's read-only data by tools/asset_gen, and the rules for serving them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::assets {

struct Entry {
  std::string_view key;                       // "/index.html", "/sounds/ring.mp3"
  const std::uint8_t* data;                   // one Brotli stream
  std::size_t size;                           // compressed size
  // "'sha256-…'" of the page's inline scripts and styles (HTML pages only).
  std::span<const std::string_view> inline_script_hashes;
  std::span<const std::string_view> inline_style_hashes;
};

// Defined by the generated table linked into the executable.
std::span<const Entry> embedded_entries();

class Table {
 public:
  explicit Table(std::span<const Entry> entries);
  const Entry* find(std::string_view key) const;
  std::span<const Entry> entries() const { return entries_; }

 private:
  std::span<const Entry> entries_;
  std::vector<const Entry*> sorted_;  // by key, for binary search
};

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string csp;    // per-page policy (HTML only; also a <meta> element when policy_meta)
  std::string error;  // "asset not found: " + path when status is 404
};

struct ServeOptions {
  std::string base_csp;                            // Config::csp
  std::vector<std::string> injected_script_hashes;  // of the scripts the shell injects
  std::function<std::string()> make_nonce;         // random nonce; default: 16 random bytes, Base64
  std::function<void(std::string_view missing, std::string_view next)> debug_log;
  // A shell that can send response headers sends `csp` as one and wants no <meta> copy.
  bool policy_meta = true;
};

std::string_view content_type_for(std::string_view path);
// Path (query and fragment are cut) → served response, with the fallbacks P, P.html,
// P/index.html, /index.html.
Response serve(const Table& table, std::string_view path, const ServeOptions& options);

}  // namespace velmora::assets
