/*
 * Scans an HTML page once from left to right, collects the contents of its inline script and style
 * elements, and turns such content into a quoted SHA-256 source for a content security policy. The
 * scan works on string views throughout, so the blocks it returns point into the caller's page
 * text, which must outlive them. Tag and attribute names are compared without regard to case,
 * while contents are passed on byte for byte, because a hash matches only the exact text between
 * the tags.
 */
#include "inline_hashes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velmora::asset_gen {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Case-insensitive search, as HTML tag names are.
std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                        text.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return lower(a) == lower(b); });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

bool is_tag_name_end(char c) {
  return c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c));
}

// End of a start tag (the '>'), honouring quoted attribute values.
std::size_t start_tag_end(std::string_view html, std::size_t pos) {
  // Holds the quote character that opened the current value, or 0 outside quotes, so the '>' in
  // `data-x="a>b"` does not end the tag.
  char quote = 0;
  for (; pos < html.size(); ++pos) {
    char c = html[pos];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return pos;
    }
  }
  return std::string_view::npos;
}

// Whether the attribute text of a start tag has an attribute named `name`.
bool has_attribute(std::string_view attrs, std::string_view name) {
  std::size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() &&
           (std::isspace(static_cast<unsigned char>(attrs[i])) || attrs[i] == '/'))
      ++i;
    std::size_t begin = i;
    while (i < attrs.size() && attrs[i] != '=' && attrs[i] != '>' && attrs[i] != '/' &&
           !std::isspace(static_cast<unsigned char>(attrs[i])))
      ++i;
    std::string_view attr = attrs.substr(begin, i - begin);
    // Comparing the sizes first makes this a whole-name match: `data-src` does not count as `src`.
    if (attr.size() == name.size() && find_ci(attr, name, 0) == 0) return true;
    while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
    if (i < attrs.size() && attrs[i] == '=') {
      ++i;
      while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
      // Values are stepped over whole, so a `src` inside a quoted value, as in `title="a src b"`,
      // is not taken for an attribute name.
      if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
        char q = attrs[i++];
        while (i < attrs.size() && attrs[i] != q) ++i;
        ++i;
      } else {
        while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
      }
    }
    if (i == begin) ++i;  // never stall on a stray character
  }
  return false;
}

}  // namespace

InlineBlocks find_inline_blocks(std::string_view html) {
  InlineBlocks blocks;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    if (html.substr(pos, 4) == "<!--") {
      std::size_t end = html.find("-->", pos + 4);
      // An unterminated comment swallows the rest of the page, so the blocks found so far are the
      // result.
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    // The character after the seven of "<script" must end the name, which keeps `<scripted>` out.
    bool is_script = find_ci(html.substr(pos, 7), "<script", 0) == 0 && pos + 7 < html.size() &&
                     is_tag_name_end(html[pos + 7]);
    bool is_style = !is_script && find_ci(html.substr(pos, 6), "<style", 0) == 0 &&
                    pos + 6 < html.size() && is_tag_name_end(html[pos + 6]);
    if (!is_script && !is_style) {
      ++pos;
      continue;
    }
    std::size_t name_len = is_script ? 7 : 6;
    std::size_t tag_end = start_tag_end(html, pos + name_len);
    if (tag_end == std::string_view::npos) break;
    std::string_view attrs = html.substr(pos + name_len, tag_end - pos - name_len);
    std::size_t content_begin = tag_end + 1;
    // Searching for the end tag straight from the content keeps any '<' inside a script or style
    // from being read as markup.
    std::size_t close = find_ci(html, is_script ? "</script" : "</style", content_begin);
    if (close == std::string_view::npos) break;
    std::string_view content = html.substr(content_begin, close - content_begin);
    if (is_style) {
      blocks.styles.push_back(content);
    } else if (!has_attribute(attrs, "src")) {
      blocks.scripts.push_back(content);
    }
    pos = close + 1;
  }
  return blocks;
}

std::string csp_hash(std::string_view content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (EVP_Digest(content.data(), content.size(), digest, &digest_len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte: 32 digest bytes give 4 *
  // 11 + 1 = 45, and the resize to the 44 written drops the NUL.
  std::string b64(4 * ((digest_len + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, digest_len);
  b64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + b64 + "'";
}

}  // namespace velmora::asset_gen
