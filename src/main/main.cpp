// The host process: builds its context, starts the shell, runs the event loop.
#include <cstdio>
#include <exception>

#include "startup_context.h"
#include "velmora/shell/shell.h"
#include "velmora/shell/start_trace.h"

namespace {

// Returned through fail for startup errors and escaped exceptions. A second instance returns 0,
// and otherwise the result comes from shell.run().
constexpr int kPanicExitCode = 101;

int fail(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  return kPanicExitCode;
}

// The context is borrowed: main owns it, and it outlives the shell, which is destroyed when this
// function returns or throws.
int run(int& argc, char** argv, const velmora::startup::Context& context) {
  using velmora::shell::trace_start;
  velmora::shell::Shell shell(argc, argv, context.config, context.assets);
  trace_start("application");
  // A later start only brings the running window forward; it creates no window itself.
  if (!shell.claim_single_instance()) return 0;
  trace_start("single-instance");
  // The steps run in this order and the first failure ends the start, with its own error printed
  // before the general message. The instance claim comes earlier, so a second start runs none of
  // them.
  for (auto step : {&velmora::shell::Shell::register_services,
                    &velmora::shell::Shell::create_main_window, &velmora::shell::Shell::setup}) {
    if (auto done = (shell.*step)(); !done) {
      std::fprintf(stderr, "%s\n", done.error().c_str());
      return fail("error while running Velmora Ostra app");
    }
  }
  trace_start("setup");
  return shell.run();
}

}  // namespace

int main(int argc, char** argv) {
  velmora::shell::trace_start("main");
  auto context = velmora::startup::build_on_context_thread();
  velmora::shell::trace_start("context");
  if (!context) {
    if (context.error() == velmora::startup::Failure::thread_not_created)
      return fail("unable to create thread with 8MiB stack");
    return fail("the generated Ostra `Context` panicked during creation");
  }
  try {
    return run(argc, argv, **context);
  } catch (const std::exception& e) {
    // The cause is printed here; the general message and exit code follow below for both handlers.
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
  }
  return fail("error while running Velmora Ostra app");
}
