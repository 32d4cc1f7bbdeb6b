// The command line the host starts the browser with: our own profile, one app window, the
// DevTools pipe, and none of the browser's own prompts (first run, default browser,
// sign-in, sync, translate, passwords).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::cdp {

struct BrowserOptions {
  std::filesystem::path profile;  // private user data folder
  std::string window_class;       // of our .desktop file
  int width = 0, height = 0;
  unsigned background = 0x0b1120;  // shown until the first paint
  int debugging_port = 0;          // test builds only; 0: none
  // The service runs on this machine (development and test builds): our origin, which the
  // browser counts as public, must be let through to the loopback address.
  bool service_on_loopback = false;
  std::vector<std::string> extra;  // test builds only (e.g. --no-sandbox under Xvfb)
};

std::vector<std::string> browser_args(const BrowserOptions& options);

// The app window's first document: empty, on the page's background colour. Our pages load
// into it once the host has set up the window.
std::string blank_page(unsigned background);

// Preferences of a new profile that keep the browser's own prompts away.
std::string initial_preferences();

}  // namespace velmora::cdp
