// "p2p:save-file": the user picks where a received file goes; the host writes it there.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "velmora/core/base64.h"
#include "velmora/core/services.h"

namespace velmora::services {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultName = "download.bin";
constexpr const char* kTooLarge = "payload-too-large";
// Inline content is decoded this many characters at a time (a multiple of 4).
constexpr std::size_t kPieceChars = std::size_t{1} << 20;

// The page suggests a file name, never a folder: anything before the last separator
// would steer the dialog elsewhere.
std::string suggested_name(const Json& request) {
  const auto it = request.find("fileName");
  if (it == request.end() || !it->is_string()) return kDefaultName;
  std::string name = it->get<std::string>();
  if (const auto cut = name.find_last_of("/\\"); cut != std::string::npos) {
    name.erase(0, cut + 1);
  }
  std::erase(name, '\0');
  if (name.empty() || name == "." || name == "..") return kDefaultName;
  return name;
}

// The path as UTF-8 text; byte sequences that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto lead = static_cast<unsigned char>(raw[i]);
    const std::size_t len = lead < 0x80           ? 1
                            : (lead >> 5) == 0x6  ? 2
                            : (lead >> 4) == 0xE  ? 3
                            : (lead >> 3) == 0x1E ? 4
                                                  : 0;
    if (len != 0 && i + len <= raw.size() &&
        base64::is_valid_utf8(
            std::span(reinterpret_cast<const std::uint8_t*>(raw.data() + i), len))) {
      out.append(raw, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

bool is_request(const Json& args) {
  return args.is_array() && !args.empty() && args[0].is_object();
}

Json invalid_payload() { return Json{{"ok", false}, {"reason", "invalid-payload"}}; }

// The content is complete and valid: now the user is asked where it goes.
Result<Json> ask_and_write(Context& ctx, const std::string& name, SaveFileContent& content) {
  auto chosen = ctx.platform.save_dialog(name);
  if (!chosen) return err(chosen.error());
  if (!chosen->has_value()) return Json{{"ok", false}};
  const fs::path& path = **chosen;
  if (auto written = content.file().commit(path); !written) return err(written.error());
  return Json{{"ok", true}, {"filePath", path_text(path)}};
}

}  // namespace

Result<SaveFileContent> SaveFileContent::begin(Context& ctx, std::uint64_t limit) {
  auto staged = ctx.platform.stage_file(ctx.platform.temp_dir(), {.mode = 0666});
  if (!staged) return err(staged.error());
  return SaveFileContent(std::move(*staged), limit);
}

Result<void> SaveFileContent::append(std::string_view piece) {
  if (!failure_.empty()) return err(failure_);
  buffer_.clear();
  Result<void> done = decoder_.feed(piece, buffer_);
  if (done && file_->size() + buffer_.size() > limit_) done = err(kTooLarge);
  if (done) done = file_->write(buffer_);
  if (!done) failure_ = done.error();
  return done;
}

Result<void> SaveFileContent::finish() {
  if (!failure_.empty()) return err(failure_);
  return decoder_.finish();
}

Result<Json> save_file(Context& ctx, const Json& args) {
  if (!is_request(args)) return invalid_payload();
  const Json& request = args[0];
  std::string_view text;
  if (const auto it = request.find("base64"); it != request.end() && it->is_string()) {
    text = it->get_ref<const std::string&>();
  }
  if (text.size() / 4 * 3 > kMaxSaveFileBytes) return err(kTooLarge);
  auto content = SaveFileContent::begin(ctx);
  if (!content) return err(content.error());
  // Bad content is refused before the user is asked anything.
  for (std::size_t at = 0; at < text.size(); at += kPieceChars) {
    if (auto fed = content->append(text.substr(at, kPieceChars)); !fed) return err(fed.error());
  }
  return save_file(ctx, args, std::move(*content));
}

Result<Json> save_file(Context& ctx, const Json& args, SaveFileContent content) {
  if (!is_request(args)) return invalid_payload();
  if (auto complete = content.finish(); !complete) return err(complete.error());
  return ask_and_write(ctx, suggested_name(args[0]), content);
}

}  // namespace velmora::services
