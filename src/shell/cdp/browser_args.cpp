/*
 * Builds the browser's command line and the two texts that go with it, the start page and the
 * preferences of a new profile. Everything is computed from the options passed in; nothing is
 * started or written here.
 */
#include "velmora/cdp/browser_args.h"

#include <cstdio>

namespace velmora::cdp {

std::string blank_page(unsigned background) {
  char colour[8];
  // The mask leaves 24 bits, so six digits and the NUL always fit in the buffer. Zero padding
  // matters: 0x0b1120 gives "0b1120", not "b1120".
  std::snprintf(colour, sizeof colour, "%06x", background & 0xffffffu);
  // "%23" is an escaped "#"; a bare one would start the URL's fragment and cut the document off
  // there.
  return std::string("data:text/html,<html style='background:%23") + colour + "'></html>";
}

std::vector<std::string> browser_args(const BrowserOptions& o) {
  // The loopback feature is appended to the one --disable-features list, since Chromium keeps only
  // the last value of a repeated switch.
  std::vector<std::string> args = {
      "--remote-debugging-pipe",
      "--user-data-dir=" + o.profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-component-update",
      "--disable-background-networking",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--metrics-recording-only",
      "--password-store=basic",
      std::string("--disable-features=Translate,SigninInterception,AutofillServerCommunication,"
                  "MediaRouter,OptimizationHints") +
          (o.service_on_loopback ? ",LocalNetworkAccessChecks" : ""),
      "--hide-crash-restore-bubble",
      "--noerrdialogs",
      "--autoplay-policy=no-user-gesture-required",
      "--class=" + o.window_class,
  };
  // A size needs both dimensions; if either is zero or negative, the switch is left out.
  if (o.width > 0 && o.height > 0)
    args.push_back("--window-size=" + std::to_string(o.width) + "," + std::to_string(o.height));
  if (o.debugging_port > 0) {
    args.push_back("--remote-debugging-address=127.0.0.1");
    args.push_back("--remote-debugging-port=" + std::to_string(o.debugging_port));
    args.push_back("--remote-allow-origins=*");
  }
  args.insert(args.end(), o.extra.begin(), o.extra.end());
  args.push_back("--app=" + blank_page(o.background));
  return args;
}

std::string initial_preferences() {
  return R"({"browser":{"check_default_browser":false,"has_seen_welcome_page":true},)"
         R"("credentials_enable_service":false,"profile":{"password_manager_enabled":false,)"
         R"("default_content_setting_values":{"geolocation":2}},)"
         R"("translate":{"enabled":false},"signin":{"allowed":false},)"
         R"("download":{"prompt_for_download":false}})";
}

}  // namespace velmora::cdp
