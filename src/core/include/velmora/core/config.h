// The compiled-in configuration of the host. Build settings arrive through the
// generated build_config.h; nothing here is read from a file at run time.
#pragma once
#include <string>

namespace velmora::config {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Velmora";
  std::string start_page = "index.html";
  int width = 1280;
  int height = 800;
  int min_width = 960;
  int min_height = 640;
};

struct Config {
  std::string product_name = "Velmora";
  std::string version = "0.1.8";
  std::string app_id = "com.velmora.desktop.ostra";
  WindowConfig window;
  std::string service_origin;        // e.g. "http://127.0.0.1:5050"
  std::string service_domain;        // registrable domain allowed for external links
  std::string update_manifest_url;   // JSON manifest of the newest installer
  std::string default_installer_url;
  std::string update_signer;         // Ed25519 public key, 64 hex characters (may be empty)
  std::string csp;                   // policy text of the main window, without per-page additions
};

// Builds the configuration from the build settings (throws only on a broken build setting).
Config build_config();

// Assembles the main window's content security policy for the given service origin.
std::string build_csp(const std::string& service_origin);

}  // namespace velmora::config
