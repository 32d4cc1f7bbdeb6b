/*
 * Answers calls that name a channel and carry JSON arguments. handle_invoke looks the name up in a
 * fixed catalogue, and dispatch passes the call to a service, the platform, the store or the
 * window query. A result with an error rejects the call, while several handlers answer null or
 * empty text for arguments they cannot use. handle_send is a separate path that consults neither
 * the catalogue nor dispatch.
 */
#include "velmora/core/bridge.h"

#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "velmora/core/base64.h"
#include "velmora/core/services.h"

namespace velmora::bridge {
namespace {

// A new channel needs a value here, a name in kCatalogue with its element count raised, and a case
// in dispatch.
enum class Channel {
  kVersion,
  kPlatform,
  kCheckUpdate,
  kDownloadUpdate,
  kInstallUpdate,
  kShowNotification,
  kOpenExternal,
  kSaveFile,
  kScreenSources,
  kScreenSize,
  kAcknowledged,  // the robot:/annot: channels: answered null, arguments unread
  kEncrypt,
  kDecrypt,
  kStoreGet,
  kStoreSet,
  kStoreDel,
};

constexpr std::array<std::pair<std::string_view, Channel>, 24> kCatalogue{{
    {"app:version", Channel::kVersion},
    {"app:platform", Channel::kPlatform},
    {"app:check-update", Channel::kCheckUpdate},
    {"app:download-update", Channel::kDownloadUpdate},
    {"app:install-update", Channel::kInstallUpdate},
    {"app:show-notification", Channel::kShowNotification},
    {"shell:open-external", Channel::kOpenExternal},
    {"p2p:save-file", Channel::kSaveFile},
    {"screen:get-sources", Channel::kScreenSources},
    {"robot:get-screen-size", Channel::kScreenSize},
    {"robot:set-allowed", Channel::kAcknowledged},
    {"robot:move-mouse", Channel::kAcknowledged},
    {"robot:click", Channel::kAcknowledged},
    {"robot:scroll", Channel::kAcknowledged},
    {"robot:key-tap", Channel::kAcknowledged},
    {"annot:show", Channel::kAcknowledged},
    {"annot:hide", Channel::kAcknowledged},
    {"annot:clear", Channel::kAcknowledged},
    {"annot:stroke", Channel::kAcknowledged},
    {"safe-storage:encrypt", Channel::kEncrypt},
    {"safe-storage:decrypt", Channel::kDecrypt},
    {"store:get", Channel::kStoreGet},
    {"store:set", Channel::kStoreSet},
    {"store:del", Channel::kStoreDel},
}};

// Lengths of "store:get" and "robot:get-screen-size". They must follow the catalogue: a name
// outside this range is refused before the comparison, even if it is listed.
constexpr std::size_t kShortestName = 9;
constexpr std::size_t kLongestName = 21;

std::optional<Channel> lookup(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return std::nullopt;
  for (const auto& [known, channel] : kCatalogue) {
    if (known == name) return channel;
  }
  return std::nullopt;
}

// The span borrows the text, which must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Missing or empty text and a failed protect all answer with empty text, so the caller cannot tell
// them apart. Sealed bytes need not be valid text, hence the Base64.
Json encrypt(platform::Platform& platform, const Json& args) {
  const std::string* plain = arg_text(args, 0);
  if (plain == nullptr || plain->empty()) return "";
  auto sealed = platform.protect(bytes_of(*plain));
  if (!sealed) return "";
  return base64::encode(*sealed);
}

// Tries the readings from strictest to loosest: sealed Base64, plain Base64, then the input as it
// stands. If unprotect refuses the bytes of "TWFu", the answer is "Man"; "hello" is not valid
// Base64 and comes back unchanged. Only a missing or non-text argument gives empty text.
Json decrypt(platform::Platform& platform, const Json& args) {
  const std::string* input = arg_text(args, 0);
  if (input == nullptr) return "";
  auto decoded = base64::decode_strict(*input);
  if (!decoded) return *input;
  // Unsealed bytes that are not UTF-8 cannot be returned as text, so they fall through to the next
  // reading.
  if (auto plain = platform.unprotect(*decoded); plain && base64::is_valid_utf8(*plain)) {
    return text_of(*plain);
  }
  // A value kept as plain Base64 (as the settings file stores them).
  if (base64::is_valid_utf8(*decoded)) return text_of(*decoded);
  return *input;
}

// An unusable key argument and a key without a value both answer null.
Result<Json> store_get(store::StoreFile& store, const Json& args) {
  const std::string* key = arg_text(args, 0);
  if (key == nullptr) return nullptr;
  auto value = store.get(*key);
  if (!value) return nullptr;
  return Json(std::move(*value));
}

// Null means either that the value was set or that an argument was not text; only a failure in the
// store rejects the call.
Result<Json> store_set(store::StoreFile& store, const Json& args) {
  const std::string* key = arg_text(args, 0);
  const std::string* value = arg_text(args, 1);
  if (key == nullptr || value == nullptr) return nullptr;
  if (auto done = store.set(*key, *value); !done) return err(done.error());
  return nullptr;
}

Result<Json> store_del(store::StoreFile& store, const Json& args) {
  const std::string* key = arg_text(args, 0);
  if (key == nullptr) return nullptr;
  if (auto done = store.del(*key); !done) return err(done.error());
  return nullptr;
}

Result<Json> screen_size(const WindowSizeQuery& window) {
  // The query is a callable that may be empty, and calling an empty std::function would throw.
  if (!window) return err("window not available");
  auto size = window();
  if (!size) return err(size.error());
  return Json{{"height", size->height}, {"width", size->width}};
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// channel added without a case. The download and install channels share one service call.
Result<Json> dispatch(Channel channel, Context& ctx, const WindowSizeQuery& window,
                      const Json& args) {
  switch (channel) {
    case Channel::kVersion:
      return Json(ctx.config.version);
    case Channel::kPlatform:
      return Json("linux");
    case Channel::kCheckUpdate:
      return services::check_update(ctx, args);
    case Channel::kDownloadUpdate:
    case Channel::kInstallUpdate:
      return services::install_update(ctx, args);
    case Channel::kShowNotification:
      return services::show_notification(ctx, args);
    case Channel::kOpenExternal:
      return services::open_external(ctx, args);
    case Channel::kSaveFile:
      return services::save_file(ctx, args);
    case Channel::kScreenSources:
      return Json::array();
    case Channel::kScreenSize:
      return screen_size(window);
    case Channel::kAcknowledged:
      return nullptr;
    case Channel::kEncrypt:
      return encrypt(ctx.platform, args);
    case Channel::kDecrypt:
      return decrypt(ctx.platform, args);
    case Channel::kStoreGet:
      return store_get(ctx.store, args);
    case Channel::kStoreSet:
      return store_set(ctx.store, args);
    case Channel::kStoreDel:
      return store_del(ctx.store, args);
  }
  return err("unsupported IPC channel");
}

}  // namespace

// Gives null unless args is an array with text at position i, so handlers need no checks of their
// own. The pointer refers into args and is valid only while args lives unchanged.
const std::string* arg_text(const Json& args, std::size_t i) {
  if (!args.is_array() || args.size() <= i || !args[i].is_string()) return nullptr;
  return &args[i].get_ref<const std::string&>();
}

// The name must match the catalogue exactly, including case. Exceptions not derived from
// std::exception still pass through.
Result<Json> handle_invoke(Context& ctx, const WindowSizeQuery& window, std::string_view channel,
                           const Json& args) {
  const auto known = lookup(channel);
  if (!known) return err("unsupported IPC channel: " + std::string(channel));
  // A service that throws (out of memory, a library's own exception) rejects the one
  // call instead of taking the host down.
  try {
    return dispatch(*known, ctx, window, args);
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

// The reply is fixed and the arguments are ignored; a name other than this one gets null, whether
// the catalogue has it or not.
Json handle_send(std::string_view channel, const Json&) {
  if (channel == "app:install-update") {
    return Json{{"reason", "ostra-updater-not-configured"}, {"success", false}};
  }
  return nullptr;
}

}  // namespace velmora::bridge
