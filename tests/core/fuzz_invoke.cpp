// Bounded random calls into the dispatcher: every call must come back with a value or
// an error text, and a reply to well-formed input must serialise as JSON.
// VELMORA_FUZZ_SECONDS sets the time budget (default 30); the seed is fixed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "velmora/core/bridge.h"

namespace {

using velmora::bridge::Json;

// Update channels go to the network; the rest stay on this machine with the fake platform.
const std::vector<std::string> kChannels = {
    "app:version",
    "app:platform",
    "app:show-notification",
    "shell:open-external",
    "p2p:save-file",
    "screen:get-sources",
    "robot:get-screen-size",
    "robot:set-allowed",
    "robot:move-mouse",
    "robot:click",
    "robot:scroll",
    "robot:key-tap",
    "annot:show",
    "annot:hide",
    "annot:clear",
    "annot:stroke",
    "safe-storage:encrypt",
    "safe-storage:decrypt",
    "store:get",
    "store:set",
    "store:del",
};

// Every choice is drawn from one engine, so a fixed seed repeats the same sequence of calls with
// the same standard library. Adding, removing or reordering a draw changes all the input that
// follows it.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, because n - 1 would wrap around for 0.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  // Joins 0 to 11 pieces. Each piece is complete UTF-8 on its own, so any joined text is valid
  // too.
  std::string utf8_text() {
    static const std::vector<std::string> pieces = {
        "a",  "Z",  "0",  "+",    "/",       "=",        " ",       ":",     "ğ",  "İ",   "€", "🎉",
        "\n", "\"", "\\", "YQ==", "http://", "https://", "mailto:", "store", "..", "%00", "-", "_"};
    std::string out;
    for (std::size_t n = below(12); n > 0; --n) out += pieces[below(pieces.size())];
    return out;
  }
  // Up to 23 bytes of any value, zero included, so the result is often not valid UTF-8.
  std::string raw_bytes() {
    std::string out;
    for (std::size_t n = below(24); n > 0; --n) out += static_cast<char>(below(256));
    return out;
  }

  std::string channel() {
    // Half the draws give a real channel name, a quarter a damaged one and a quarter plain noise.
    switch (below(4)) {
      case 0:
      case 1:
        return kChannels[below(kChannels.size())];
      case 2: {  // a mutated catalogue name
        std::string name = kChannels[below(kChannels.size())];
        switch (below(4)) {
          case 0:
            // Flipping this bit switches the case of an ASCII letter, as in "app:version" to
            // "App:version", and turns ':' or '-' into a control character.
            name[below(name.size())] ^= 0x20;
            break;
          case 1:
            // The extra 1 lets the byte land after the last character as well. It may break UTF-8
            // even in a well-formed round, since that flag governs the arguments and not the
            // channel.
            name.insert(below(name.size() + 1), 1, static_cast<char>(below(256)));
            break;
          case 2:
            name.erase(below(name.size()), 1);
            break;
          default:
            name += ' ';
        }
        return name;
      }
      default:
        return raw_bytes();
    }
  }

  Json value(int depth, bool well_formed) {
    // Cases 6 and up build containers. Below depth 2 they are left out of the draw, so nesting
    // ends: a list at depth 2 can hold only plain values.
    switch (below(depth > 2 ? 6 : 8)) {
      case 0:
        return nullptr;
      case 1:
        return chance(50);
      case 2:
        // Covers the whole signed 64-bit range, negative numbers included.
        return static_cast<std::int64_t>(rng_());
      case 3:
        return std::uniform_real_distribution<double>(-1e9, 1e9)(rng_);
      case 4:
      case 5:
        // In a round that is not well-formed, about 30 percent of the strings are raw bytes; the
        // others stay valid.
        return well_formed || chance(70) ? utf8_text() : raw_bytes();
      case 6: {
        Json array = Json::array();
        for (std::size_t n = below(4); n > 0; --n) array.push_back(value(depth + 1, well_formed));
        return array;
      }
      default: {
        static const char* keys[] = {"title", "body", "fileName", "base64", "x", "y", "url"};
        Json object = Json::object();
        for (std::size_t n = below(4); n > 0; --n) {
          // A key drawn twice overwrites its earlier value, so the object can end up with fewer
          // members than were drawn.
          object[keys[below(std::size(keys))]] = value(depth + 1, well_formed);
        }
        return object;
      }
    }
  }

  Json args(bool well_formed) {
    if (chance(3)) return value(0, well_formed);  // not even a list
    Json list = Json::array();
    for (std::size_t n = below(4); n > 0; --n) list.push_back(value(0, well_formed));
    return list;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace

int main() {
  double seconds = 30;
  if (const char* env = std::getenv("VELMORA_FUZZ_SECONDS")) seconds = std::atof(env);
  // The deadline is checked between calls, so one that blocks is not interrupted.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);

  velmora::testing::TempDir home;
  velmora::testing::FakePlatform platform;
  platform.data_dir = home.path();
  velmora::config::Config config = velmora::config::build_config();
  // Both addresses lead to this machine, so a call that did reach an update channel would not
  // leave it.
  config.update_manifest_url = "http://127.0.0.1:1/";
  config.default_installer_url = "http://127.0.0.1:1/";
  // One store serves the whole run, so later calls meet whatever earlier store calls left behind.
  velmora::store::StoreFile store(platform);
  velmora::bridge::Context ctx{config, platform, store};
  velmora::bridge::WindowSizeQuery window = [] {
    return velmora::Result<velmora::bridge::WindowSize>(velmora::bridge::WindowSize{800, 600});
  };

  Generator gen(0x5EED'0F'05'7A);
  long calls = 0, failures = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string channel = gen.channel();
    const bool well_formed = gen.chance(80);
    const Json args = gen.args(well_formed);
    // Stays false if handle_invoke throws. An error reply with an empty text counts as unanswered
    // too.
    bool answered = false;
    try {
      auto reply = velmora::bridge::handle_invoke(ctx, window, channel, args);
      answered = reply.has_value() || !reply.error().empty();
      if (reply && well_formed) (void)reply->dump();  // throws on text that is not UTF-8
    } catch (const std::exception& e) {
      // The input being printed may itself hold invalid UTF-8, on which a default dump would
      // throw; the replace handler substitutes those bytes.
      std::fprintf(stderr, "channel %s args %s: %s\n",
                   Json(channel).dump(2, ' ', false, Json::error_handler_t::replace).c_str(),
                   args.dump(-1, ' ', false, Json::error_handler_t::replace).c_str(), e.what());
    }
    ++calls;
    if (!answered) ++failures;
    (void)velmora::bridge::handle_send(channel, args);
  }
  std::printf("fuzz_invoke: %ld calls\n", calls);
  std::printf("%ld passed, %ld failed\n", calls - failures, failures);
  return failures == 0 ? 0 : 1;
}
