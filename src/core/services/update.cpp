// "app:check-update", "app:download-update" and "app:install-update".
#include "velmora/core/update.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "velmora/core/services.h"
#include "velmora/core/url.h"

namespace velmora::update {
namespace {

namespace fs = std::filesystem;
using bridge::Json;

// Checks a manifest for a newer version, and fetches, verifies and launches an installer. Both
// entry points download through http_get, which holds the whole body in memory under a size limit,
// and turn each failure they detect into a JSON reply. An install runs in a strict order: download
// the installer, download its signature, verify, write the installer and its script to a new
// private folder, start the script, then request the exit. The functions in velmora::services at
// the end run the same code with default options.
constexpr std::size_t kManifestLimit = 1 << 20;      // a manifest is a few hundred bytes
constexpr std::size_t kInstallerLimit = 512u << 20;  // kept whole in memory
// Well above the 64 bytes a signature needs, so a short error page still arrives whole and is
// reported by its HTTP status, not as too large.
constexpr std::size_t kSignatureLimit = 4096;
constexpr std::size_t kSignatureSize = 64;
constexpr const char* kSignatureFailed = "installer signature check failed: ";

// reason_phrase searches the table of these by halves, so a new entry must go in at its place by
// code.
struct Status {
  long code;
  std::string_view phrase;
};

// The registered HTTP status codes and their standard phrases, ascending by code.
constexpr Status kStatuses[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// For example, 404 gives "404 Not Found"; a code outside the table, such as 299, gives "299
// <unknown status code>".
std::string status_text(long code) {
  return std::to_string(code) + " " + std::string(reason_phrase(code));
}

// ---- HTTP ----

struct Response {
  long status = 0;
  std::string body;
};

// Handed to collect through libcurl's user pointer. The body belongs to http_get's Response, so a
// Sink is of use only while that call runs.
struct Sink {
  std::string* body;
  std::size_t limit;
  bool too_large = false;
};

// libcurl calls this for each chunk received. The limit is tested before appending, so the body
// never grows past it, and a body of exactly the limit still passes.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One GET with a total time limit. Redirects are followed only to the given protocols.
Result<Response> http_get(const std::string& url, std::chrono::milliseconds timeout,
                          const char* protocols, std::size_t limit, const Options& options) {
  // libcurl's global setup has to be done before handles are used. call_once runs it a single time
  // and makes other workers arriving meanwhile wait for it.
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return err("failed to create the HTTP client");
  Response response;
  Sink sink{&response.body, limit};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // libcurl writes its detailed message here during the transfer; the buffer must stay in scope
  // until the error has been read below.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for DNS limits
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // This option covers the first address and the next one the redirect targets. With "https", an
  // installer download that is redirected to plain http fails.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Velmora-Desktop");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());

  const CURLcode code = curl_easy_perform(h);
  // Tested before the result code: the abort in collect also makes libcurl report a write error,
  // which would hide the real cause.
  if (sink.too_large) return err("response too large");
  // The buffer stays empty when libcurl has no details to give; the general text for the code is
  // used then.
  if (code != CURLE_OK) return err(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
  // The status of the last response, after any redirects. A 404 is still a Response here, not an
  // error, so callers must test it with is_success.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// ---- check ----

Json check_failure(std::string text) {
  // Carries hasUpdate and version just as a successful reply does, so the page can read both
  // without first looking for an error.
  return Json{{"error", std::move(text)}, {"hasUpdate", false}, {"version", nullptr}};
}

// ---- install ----

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  // A view, not a copy: the text must outlive the returned span.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Two digits per byte, in either letter case: "0aFF" gives 10 and 255. Empty input gives an empty
// vector, so callers check the length they need.
Result<std::vector<std::uint8_t>> parse_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return err("odd length");
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto [end, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, out[i], 16);
    // from_chars stops at the first character that is not a digit, so "1z" would pass as 1 without
    // the test that both characters were consumed.
    if (ec != std::errc() || end != hex.data() + 2 * i + 2) return err("not hex");
  }
  return out;
}

// Where a URL is served from: scheme, host and port as a browser compares origins.
std::optional<std::string> origin_of(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  // A text that browsers may read differently from libcurl gets no origin at all, so it cannot
  // match the configured one.
  if (!handle || url::has_ambiguous_characters(url)) return std::nullopt;
  const std::string text(url);
  // With no flags set, libcurl refuses a text without a scheme instead of guessing one.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string origin;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* value = nullptr;
    // The scheme's default port when none is written, so ":443" and nothing compare equal.
    if (curl_url_get(handle.get(), part, &value, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) !=
        CURLUE_OK) {
      return std::nullopt;
    }
    // The text is copied first because libcurl allocated the value and it has to be released with
    // curl_free on each pass.
    std::string piece(value);
    curl_free(value);
    std::transform(piece.begin(), piece.end(), piece.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    // The separator keeps the parts apart. Scheme https, host Files.test and no written port give
    // "https|files.test|443|".
    origin += piece + "|";
  }
  return origin;
}

// The manifest to fetch: the configured one, or another address on its origin. A page may
// not make the host fetch any address it names.
Result<std::string> manifest_url(const bridge::Context& ctx, const Json& args) {
  // A missing or non-string argument is not an error; it selects the configured manifest.
  const std::string* given = bridge::arg_text(args, 0);
  if (given == nullptr) return ctx.config.update_manifest_url;
  // An exact match is accepted without parsing either address.
  if (*given == ctx.config.update_manifest_url) return *given;
  const auto allowed = origin_of(ctx.config.update_manifest_url);
  // The first test matters: two addresses without an origin would both be nullopt and compare
  // equal.
  if (allowed && origin_of(*given) == allowed) return *given;
  return err("manifest url is not allowed");
}

Json install_failure(std::string reason) {
  return Json{{"reason", std::move(reason)}, {"success", false}};
}

bool starts_with_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // std::equal reads eight characters from the url, so a shorter text has to be turned away first.
  if (url.size() < kScheme.size()) return false;
  return std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
    return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
  });
}

}  // namespace

std::vector<std::uint32_t> version_parts(std::string_view version) {
  std::vector<std::uint32_t> parts;
  std::size_t i = 0;
  while (i < version.size()) {
    if (version[i] < '0' || version[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < version.size() && version[end] >= '0' && version[end] <= '9') ++end;
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(version.data() + i, version.data() + end, value);
    // A run too large for 32 bits leaves no gap: "1.4294967296.3" gives 1, 3, so the 3 moves up to
    // the second position.
    if (ec == std::errc() && ptr == version.data() + end) parts.push_back(value);
    i = end;
  }
  return parts;
}

bool is_newer(std::string_view remote, std::string_view current) {
  const auto r = version_parts(remote);
  const auto c = version_parts(current);
  // Runs to the longer list, padding the shorter with zeros: "1.2" and "1.2.0" are equal, and
  // "0.1.10" is newer than "0.1.8" because 10 > 8 as numbers.
  for (std::size_t i = 0; i < std::max(r.size(), c.size()); ++i) {
    const std::uint32_t a = i < r.size() ? r[i] : 0;
    const std::uint32_t b = i < c.size() ? c[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

std::string_view reason_phrase(long status) {
  // Finds the first entry whose code is not below the status. For the unlisted 306 that is 307,
  // hence the equality test before its phrase is used.
  const auto* it = std::lower_bound(std::begin(kStatuses), std::end(kStatuses), status,
                                    [](const Status& s, long code) { return s.code < code; });
  if (it != std::end(kStatuses) && it->code == status) return it->phrase;
  return "<unknown status code>";
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new quote opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::string installer_script(const fs::path& installer) {
  std::string script;
  script += "#!/bin/sh\n";
  // This fixed pause is the whole wait for the host to exit, so Options::exit_delay (500 ms by
  // default) has to stay well below it.
  script += "sleep 2\n";
  script += "/bin/sh " + shell_quote(installer.string()) + " --silent\n";
  script += "app=\"$HOME/.local/share/Velmora/velmora\"\n";
  script += "if [ ! -f \"$app\" ]; then app=/opt/Velmora/velmora; fi\n";
  // Started in the background with its streams detached, so the script goes on to its last line
  // while the program runs.
  script += "if [ -f \"$app\" ]; then \"$app\" </dev/null >/dev/null 2>&1 & fi\n";
  // "$0" is the script's own path because install_update starts it as /bin/sh with that path as
  // the argument.
  script += "rm -f -- \"$0\"\n";
  return script;
}

std::string signature_url(std::string_view installer_url) {
  // npos is the largest value, so min picks whichever mark comes first, or npos when there is
  // neither: "a.run?x=1" becomes "a.run.sig?x=1".
  const std::size_t cut = std::min(installer_url.find('?'), installer_url.find('#'));
  if (cut == std::string_view::npos) return std::string(installer_url) + ".sig";
  return std::string(installer_url.substr(0, cut)) + ".sig" +
         std::string(installer_url.substr(cut));
}

Result<void> verify_ed25519(std::span<const std::uint8_t> data,
                            std::span<const std::uint8_t> signature, std::string_view signer_hex) {
  if (signer_hex.empty()) return err("no update signer configured");
  auto key = parse_hex(signer_hex);
  if (!key || key->size() != 32) return err("update signer is not an Ed25519 public key");
  // The signature is raw bytes with an exact length; even a trailing newline, making 65, is
  // refused.
  if (signature.size() != kSignatureSize) return err("signature is not 64 bytes");

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()),
      &EVP_PKEY_free);
  if (!pkey) return err("update signer is not an Ed25519 public key");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return err("signature verification unavailable");
  }
  // Ed25519 is verified in one call over the complete data, which is why the installer is held
  // whole. Only 1 means a match; 0 and negative results both count as failure.
  if (EVP_DigestVerify(md.get(), signature.data(), signature.size(), data.data(), data.size()) !=
      1) {
    return err("signature does not match the update signer");
  }
  return {};
}

Json check_update(bridge::Context& ctx, const Json& args, const Options& options) {
  const auto url = manifest_url(ctx, args);
  if (!url) return check_failure(url.error());

  auto response = http_get(*url, options.check_timeout, "http,https", kManifestLimit, options);
  if (!response) return check_failure(response.error());
  if (!is_success(response->status))
    return check_failure("manifest http " + status_text(response->status));

  Json manifest;
  try {
    // Malformed JSON throws; it is caught here so that it becomes a reply like other failures.
    manifest = Json::parse(response->body);
  } catch (const Json::exception& e) {
    return check_failure(e.what());
  }
  if (!manifest.is_object()) return check_failure("manifest missing version");
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) {
    return check_failure("manifest missing version");
  }
  const std::string offered = version->get<std::string>();
  // Optional members are passed on as they stand, whatever their JSON type, and become null when
  // absent.
  const auto member = [&](const char* name) {
    const auto it = manifest.find(name);
    return it == manifest.end() ? Json(nullptr) : *it;
  };
  return Json{{"currentVersion", ctx.config.version},
              {"hasUpdate", is_newer(offered, ctx.config.version)},
              {"notes", member("notes")},
              {"url", member("url")},
              {"version", offered}};
}

Json install_update(bridge::Context& ctx, const Json& args, const Options& options) {
  const std::string* given = bridge::arg_text(args, 0);
  if (given == nullptr) return install_failure("missing-url");
  const std::string url = *given;
  if (!starts_with_https(url)) return install_failure("installer url must use https");
  // Without a signer nothing could be verified: refuse before downloading anything.
  if (ctx.config.update_signer.empty()) {
    return install_failure(std::string(kSignatureFailed) + "no update signer configured");
  }

  // One limit for the installer and its signature together.
  const auto deadline = std::chrono::steady_clock::now() + options.install_timeout;
  // May use up the full time limit; the signature request gets only what remains.
  auto installer = http_get(url, options.install_timeout, "https", kInstallerLimit, options);
  if (!installer) return install_failure(installer.error());
  if (!is_success(installer->status)) {
    return install_failure("installer http " + status_text(installer->status));
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Zero must not reach http_get, because libcurl takes a timeout of 0 as no limit. The cast
  // rounds down, so less than a millisecond left also ends here.
  if (left.count() <= 0)
    return install_failure(kSignatureFailed + std::string("Operation timed out"));
  auto signature = http_get(signature_url(url), left, "https", kSignatureLimit, options);
  if (!signature) return install_failure(kSignatureFailed + signature.error());
  if (!is_success(signature->status)) {
    return install_failure(kSignatureFailed + ("signature http " + status_text(signature->status)));
  }
  // Checked in memory, before anything touches the disk; the same bytes are written.
  if (auto verified = verify_ed25519(bytes_of(installer->body), bytes_of(signature->body),
                                     ctx.config.update_signer);
      !verified) {
    return install_failure(kSignatureFailed + verified.error());
  }

  // A folder only this user can enter, fresh for this install: nobody can swap the verified
  // installer or the script between writing and running them.
  auto dir = ctx.platform.create_unique_private_dir(ctx.platform.temp_dir(), "velmora-update-");
  if (!dir) return install_failure(dir.error());
  const std::string stem = "velmora-update-" + std::to_string(ctx.platform.process_id());
  const fs::path installer_path = *dir / (stem + ".run");
  const fs::path script_path = *dir / (stem + ".sh");
  // For failures once the folder exists: removes it with whatever was written. Errors of the
  // removal are ignored so that the original reason is the one reported.
  auto abandon = [&](std::string reason) {
    std::error_code ignored;
    fs::remove_all(*dir, ignored);
    return install_failure(std::move(reason));
  };
  const platform::WriteOptions executable{.mode = 0700, .replace = false};
  // The installer goes first and the script second, so the script never names a file that is not
  // there yet.
  if (auto w = ctx.platform.write_file(installer_path, bytes_of(installer->body), executable); !w) {
    return abandon(w.error());
  }
  if (auto w = ctx.platform.write_file(script_path, bytes_of(installer_script(installer_path)),
                                       executable);
      !w) {
    return abandon(w.error());
  }
  // Once this succeeds the folder belongs to the running script, so abandon must not be called
  // after it.
  if (auto started = ctx.platform.start_detached("/bin/sh", {script_path.string()}); !started) {
    return abandon(started.error());
  }
  // The shell ends the event loop later on its own; nothing here is needed by then.
  ctx.platform.request_exit(0, options.exit_delay);
  // Means that the script was started and the exit requested; the installer itself has yet to run.
  return Json{{"success", true}};
}

}  // namespace velmora::update

namespace velmora::services {

// The empty options stand for the defaults: 15 seconds for a check, 300 seconds for an install and
// no additional CA file.
Json check_update(Context& ctx, const Json& args) { return update::check_update(ctx, args, {}); }

Json install_update(Context& ctx, const Json& args) {
  return update::install_update(ctx, args, {});
}

}  // namespace velmora::services
