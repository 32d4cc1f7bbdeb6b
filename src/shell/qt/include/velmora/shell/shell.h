// The desktop shell the host runs in. Qt stays behind this interface: the entry point
// drives the start-up steps in order without seeing the toolkit.
#pragma once
#include <memory>

#include "velmora/core/assets.h"
#include "velmora/core/config.h"
#include "velmora/core/result.h"

namespace velmora::shell {

class Shell {
 public:
  // Registers the private scheme, applies the debugging switch of test builds and creates
  // the application object. `config` and `assets` must outlive the shell.
  Shell(int& argc, char** argv, const config::Config& config, const assets::Table& assets);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The single-instance guard, before any web profile or window exists. False when
  // another instance of this user runs and has been told about this launch: the process
  // then ends with code 0.
  bool claim_single_instance();
  // Asset scheme, web profile, injected page scripts and the host commands.
  Result<void> register_services();
  // The main window (label from the configuration), loading the start page.
  Result<void> create_main_window();
  // Runs once before the event loop: tray menu, window icon and tray icon.
  Result<void> setup();
  // Runs the event loop; returns the process exit code.
  int run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::shell
