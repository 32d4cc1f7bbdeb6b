// The configuration and the asset table, built once on the context creation thread.
#pragma once
#include <expected>
#include <memory>

#include "velmora/core/assets.h"
#include "velmora/core/config.h"

namespace velmora::startup {

struct Context {
  config::Config config;
  assets::Table assets;
};

enum class Failure { thread_not_created, panicked };

// Builds the context on a thread with an 8 MiB stack and waits for it.
// Fails with thread_not_created or, when building threw, panicked.
std::expected<std::unique_ptr<Context>, Failure> build_on_context_thread();

}  // namespace velmora::startup
