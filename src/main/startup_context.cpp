/*
 * Builds the configuration and asset table on a short-lived thread with a fixed stack size, while
 * the caller waits. The result and the failure flag travel back through a Job on the caller's
 * stack.
 */
#include "startup_context.h"

#include <pthread.h>

#include <exception>

namespace velmora::startup {
namespace {

constexpr std::size_t kStackSize = 8 * 1024 * 1024;
// Linux keeps at most 15 characters of a thread name.
constexpr char kThreadName[] = "generated ostra";

struct Job {
  std::unique_ptr<Context> context;
  bool panicked = false;
};

void* build(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), kThreadName);
  // An exception leaving a thread's start function would end the process, so it becomes a flag
  // instead.
  try {
    auto config = config::build_config();
    job->context = std::make_unique<Context>(
        Context{std::move(config), assets::Table(assets::embedded_entries())});
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}

}  // namespace

std::expected<std::unique_ptr<Context>, Failure> build_on_context_thread() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::unexpected(Failure::thread_not_created);
  Job job;
  pthread_t thread;
  const bool created = pthread_attr_setstacksize(&attr, kStackSize) == 0 &&
                       pthread_create(&thread, &attr, build, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return std::unexpected(Failure::thread_not_created);
  // The thread writes into the local job, so the join must come before job is read or goes out of
  // scope.
  pthread_join(thread, nullptr);
  if (job.panicked || !job.context) return std::unexpected(Failure::panicked);
  return std::move(job.context);
}

}  // namespace velmora::startup
