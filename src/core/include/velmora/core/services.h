// Services behind the bridge channels and host commands that talk to the desktop or the
// network.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/base64.h"
#include "velmora/core/bridge.h"

namespace velmora::services {

using bridge::Context;
using bridge::Json;

// "app:show-notification": {ok} / {ok:false, reason}.
Json show_notification(Context& ctx, const Json& args);
// "shell:open-external": the service-domain allow-list, then the desktop's URL opener.
Json open_external(Context& ctx, const Json& args);
bool is_url_allowed(std::string_view url, std::string_view service_domain);
// The opener service: any well-formed http, https, mailto or tel URL, unchanged, to the
// desktop's opener. Error "url is not allowed" for anything else.
Result<void> open_url(Context& ctx, const std::string& url);

// "p2p:save-file" accepts content up to this many decoded bytes; larger content is refused
// with "payload-too-large" before anything is written or shown.
inline constexpr std::uint64_t kMaxSaveFileBytes = std::uint64_t{1} << 30;

// The decoded content of a "p2p:save-file" request, fed as Base64 in pieces: decoded strictly
// across the pieces and written to a staged file as it comes, so neither the text nor the
// bytes are ever held whole.
class SaveFileContent {
 public:
  static Result<SaveFileContent> begin(Context& ctx, std::uint64_t limit = kMaxSaveFileBytes);
  // The first failure (bad Base64, too large, a write error) is kept and answered from then on.
  Result<void> append(std::string_view base64_piece);
  // The whole text has arrived.
  Result<void> finish();
  platform::StagedFile& file() { return *file_; }

 private:
  SaveFileContent(std::unique_ptr<platform::StagedFile> file, std::uint64_t limit)
      : file_(std::move(file)), limit_(limit) {}
  std::unique_ptr<platform::StagedFile> file_;
  std::uint64_t limit_;
  base64::StrictDecoder decoder_;
  std::vector<std::uint8_t> buffer_;
  std::string failure_;
};

// "p2p:save-file" with the content in the request's `base64` member: strict Base64, save
// dialog, write. Rejects on bad Base64, too large content or write errors.
Result<Json> save_file(Context& ctx, const Json& args);
// The same with content that arrived apart from the request (its `base64` member is ignored).
Result<Json> save_file(Context& ctx, const Json& args, SaveFileContent content);

// "app:check-update": never rejects.
Json check_update(Context& ctx, const Json& args);
// "app:download-update" / "app:install-update".
Json install_update(Context& ctx, const Json& args);

}  // namespace velmora::services
