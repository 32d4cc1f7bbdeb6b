// Where start-up time goes: with VELMORA_TRACE_START set, each step of the start prints
// "start-trace <step> <milliseconds since the epoch>" to stderr (the benchmark reads them).
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velmora::shell {

inline void trace_start(const char* step) {
  static const bool enabled = std::getenv("VELMORA_TRACE_START") != nullptr;
  if (!enabled) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::fprintf(stderr, "start-trace %s %lld\n", step, static_cast<long long>(now.count()));
}

}  // namespace velmora::shell
