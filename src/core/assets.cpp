/*
 * Answers a request path with a decompressed entry of the asset table and fits HTML pages with a
 * per-response Content-Security-Policy. serve cuts the path, tries candidate keys through
 * Table::find, decompresses the match and takes the content type from its key. For HTML it draws
 * two nonces, writes them over the placeholders and adds them, with the hashes, to the base
 * policy, so page and policy have to come from the same call. serve keeps nothing between calls.
 */
#include "velmora/core/assets.h"

#include <brotli/decode.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <random>

#include "velmora/core/base64.h"
#include "velmora/core/result.h"

namespace velmora::assets {
namespace {

constexpr std::string_view kScriptNoncePlaceholder = "__OSTRA_SCRIPT_NONCE__";
constexpr std::string_view kStyleNoncePlaceholder = "__OSTRA_STYLE_NONCE__";
// Far above the largest entry; stops a damaged stream from eating memory.
constexpr std::size_t kMaxDecodedSize = std::size_t{256} << 20;

// Gives 24 Base64 characters for the 16 bytes. RAND_bytes reports success only with 1; on another
// result each byte takes the low 8 bits of one draw from the random device.
std::string default_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  return base64::encode(bytes);
}

// The buffer grows by doubling because an Entry does not record its decompressed size: 10,000
// compressed bytes start with 40,000 and go on to 80,000, while 1,000 start at the 4,096 minimum.
// A damaged or truncated stream, trailing input and output beyond the limit all end in the same
// error.
Result<std::string> decompress(const Entry& entry) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return err("out of memory");
  std::string out;
  out.resize(std::max<std::size_t>(entry.size * 4, 4096));
  std::size_t avail_in = entry.size;
  const std::uint8_t* next_in = entry.data;
  std::size_t written = 0;
  Result<std::string> result = err("corrupt Brotli stream");
  for (;;) {
    // Worked out anew each round, since resize may have moved the buffer; next_in and avail_in
    // carry on where the decoder stopped.
    std::size_t avail_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) break;  // trailing bytes after the stream
      out.resize(written);
      result = std::move(out);
      break;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      if (out.size() >= kMaxDecodedSize) break;
      out.resize(std::min(out.size() * 2, kMaxDecodedSize));
      continue;
    }
    break;  // an error, or a stream cut short (all input given, more needed)
  }
  BrotliDecoderDestroyInstance(state);
  return result;
}

// Only text is lowercased, so word must be given in lowercase. at may equal text.size() but not
// exceed it, or the subtraction wraps around.
bool iequals_prefix(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

// Position just after the start tag "<name ...>" (name matched whole, any case), or npos.
std::size_t after_start_tag(std::string_view html, std::string_view name) {
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (!iequals_prefix(html, at + 1, name)) continue;
    const std::size_t end_of_name = at + 1 + name.size();
    if (end_of_name >= html.size()) return std::string_view::npos;
    const char next = html[end_of_name];
    // Without this check "<header>" would pass for "<head>".
    if (next != '>' && next != '/' && !std::isspace(static_cast<unsigned char>(next))) continue;
    const std::size_t close = html.find('>', end_of_name);
    return close == std::string_view::npos ? close : close + 1;
  }
  return std::string_view::npos;
}

// The policy goes into a double-quoted attribute, where a bare double quote would end the value.
// Single quotes stay as they are, so sources such as 'self' come through unchanged.
std::string escape_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// For shells that cannot send headers the policy arrives as a <meta> element, and such an
// element counts only inside <head>: it goes first there.
void insert_policy_meta(std::string& html, std::string_view policy) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escape_attribute(policy) + "\">";
  if (auto pos = after_start_tag(html, "head"); pos != std::string_view::npos) {
    html.insert(pos, meta);
    return;
  }
  // A page without a head gets one right after its html tag, and a page with neither gets it after
  // the doctype or at the very start.
  const std::string head = "<head>" + meta + "</head>";
  if (auto pos = after_start_tag(html, "html"); pos != std::string_view::npos) {
    html.insert(pos, head);
    return;
  }
  // Keep a leading doctype first, or the page would fall into quirks mode.
  std::size_t pos = 0;
  std::size_t lead = html.find_first_not_of(" \t\r\n");
  if (lead != std::string::npos && iequals_prefix(html, lead, "<!doctype")) {
    const std::size_t close = html.find('>', lead);
    if (close != std::string::npos) pos = close + 1;
  }
  html.insert(pos, head);
}

// from must not be empty, or it would match at every position. Stepping past the replacement keeps
// inserted text from being scanned again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// Appends sources to one directive of the policy; a missing directive starts from
// default-src so that adding it takes nothing away.
std::string extend_directive(std::string_view policy, std::string_view name,
                             const std::string& additions) {
  std::vector<std::string> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view d = policy.substr(start, end - start);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    if (!d.empty()) directives.emplace_back(d);
    start = end + 1;
  }
  auto named = [&](const std::string& d, std::string_view n) {
    // The name has to end here or be followed by a space; otherwise style-src would also match
    // style-src-elem.
    return d.starts_with(n) && (d.size() == n.size() || d[n.size()] == ' ');
  };
  bool found = false;
  for (auto& d : directives) {
    if (named(d, name)) {
      d += " " + additions;
      found = true;
    }
  }
  if (!found) {
    // Adding 'nonce-x' to style-src in "default-src 'self'" appends "style-src 'self' 'nonce-x'".
    // Without the copied sources the new directive would override default-src and shut 'self' out.
    std::string fallback = std::string(name);
    for (const auto& d : directives) {
      if (named(d, "default-src")) fallback += d.substr(std::string_view("default-src").size());
    }
    directives.push_back(fallback + " " + additions);
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

// Browsers ignore 'unsafe-inline' in a directive that holds a nonce or hash, so the page's inline
// scripts and styles must be covered by the sources gathered here. Hashes arrive already quoted,
// while nonces get their quotes here. The second call extends the result of the first; starting
// again from base_csp would lose the script sources.
std::string page_policy(const Entry& entry, const ServeOptions& options,
                        const std::string& script_nonce, const std::string& style_nonce) {
  std::string scripts;
  for (auto h : entry.inline_script_hashes) scripts += std::string(h) + " ";
  for (const auto& h : options.injected_script_hashes) scripts += h + " ";
  scripts += "'nonce-" + script_nonce + "'";
  std::string styles;
  for (auto h : entry.inline_style_hashes) styles += std::string(h) + " ";
  styles += "'nonce-" + style_nonce + "'";
  std::string policy = extend_directive(options.base_csp, "script-src", scripts);
  return extend_directive(policy, "style-src", styles);
}

}  // namespace

// sorted_ points into the caller's entries, so that memory must outlive the table. With equal keys
// it is unspecified which entry find returns.
Table::Table(std::span<const Entry> entries) : entries_(entries) {
  sorted_.reserve(entries.size());
  for (const auto& e : entries) sorted_.push_back(&e);
  std::sort(sorted_.begin(), sorted_.end(),
            [](const Entry* a, const Entry* b) { return a->key < b->key; });
}

const Entry* Table::find(std::string_view key) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                             [](const Entry* e, std::string_view k) { return e->key < k; });
  if (it == sorted_.end() || (*it)->key != key) return nullptr;
  return *it;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".mp3", "audio/mpeg"},        {".wav", "audio/x-wav"},
  };
  // Only the last segment counts, so the dot in "/v1.2/readme" gives no extension. The match is
  // case-sensitive.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot);
    for (const auto& t : kTypes) {
      if (t.ext == ext) return t.type;
    }
  }
  return "application/octet-stream";
}

Response serve(const Table& table, std::string_view path, const ServeOptions& options) {
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
    path = path.substr(0, cut);
  auto log = [&](std::string_view missing, std::string_view next) {
    if (options.debug_log) options.debug_log(missing, next);
  };

  const std::string requested(path);
  // For "/about?x=1" these are "/about", "/about.html", "/about/index.html" and "/index.html"; for
  // "/" the third is already "/index.html". An unknown path therefore gets the start page with
  // status 200, and 404 needs a table without "/index.html".
  const std::string candidates[] = {
      requested,
      requested + ".html",
      requested + (requested.ends_with('/') ? "index.html" : "/index.html"),
      "/index.html",
  };
  const Entry* entry = nullptr;
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    entry = table.find(candidates[i]);
    if (entry != nullptr) break;
    if (i + 1 < std::size(candidates)) log(candidates[i], candidates[i + 1]);
  }

  Response response;
  if (entry == nullptr) {
    response.status = 404;
    response.error = "asset not found: " + requested;
    return response;
  }

  auto body = decompress(*entry);
  if (!body) {
    response.status = 500;
    response.error = body.error() + ": " + std::string(entry->key);
    return response;
  }
  // Taken from the key found, not the path asked for: "/" has to come out as text/html.
  response.content_type = content_type_for(entry->key);
  response.body = std::move(*body);

  // The comparison is exact, so adding a charset to the .html type would skip the nonces and the
  // policy.
  if (response.content_type == "text/html") {
    const auto nonce = options.make_nonce ? options.make_nonce : default_nonce;
    const std::string script_nonce = nonce();
    const std::string style_nonce = nonce();
    replace_all(response.body, kScriptNoncePlaceholder, script_nonce);
    replace_all(response.body, kStyleNoncePlaceholder, style_nonce);
    response.csp = page_policy(*entry, options, script_nonce, style_nonce);
    if (options.policy_meta) insert_policy_meta(response.body, response.csp);
  }
  return response;
}

}  // namespace velmora::assets
