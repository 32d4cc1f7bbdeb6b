// Serving cost of the embedded web build: every request decompresses its entry, so the
// largest entry bounds the time the webview waits for one file, and an HTML page adds
// the nonce and policy work on top.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/assets.h"
#include "velmora/core/config.h"

namespace {

using velmora::assets::Entry;
using velmora::assets::Response;
using velmora::assets::ServeOptions;
using velmora::assets::Table;

const Table& table() {
  static const Table t(velmora::assets::embedded_entries());
  return t;
}

// As the shell configures it: the build's policy and two injected scripts (the channel
// transport and the bridge), whose hashes have this length.
const ServeOptions& options() {
  static const ServeOptions o = [] {
    ServeOptions opts;
    opts.base_csp = velmora::config::build_config().csp;
    opts.injected_script_hashes = {"'sha256-" + std::string(43, 'A') + "='",
                                   "'sha256-" + std::string(43, 'B') + "='"};
    return opts;
  }();
  return o;
}

// The entry with the most bytes once decompressed (what a request really costs), found by
// serving each entry once.
const std::string& largest_key() {
  static const std::string key = [] {
    std::string best;
    std::size_t best_size = 0;
    for (const Entry& e : table().entries()) {
      const Response r = velmora::assets::serve(table(), e.key, options());
      if (r.status == 200 && r.body.size() > best_size) {
        best_size = r.body.size();
        best = std::string(e.key);
      }
    }
    return best;
  }();
  return key;
}

// `served` is the entry the path resolves to, for its compressed size.
void serve_loop(benchmark::State& state, std::string_view path, std::string_view served) {
  const Entry* entry = table().find(served);
  Response first = velmora::assets::serve(table(), path, options());
  if (first.status != 200) {
    state.SkipWithError(("cannot serve " + std::string(path) + ": " + first.error).c_str());
    return;
  }
  for (auto _ : state) {
    Response r = velmora::assets::serve(table(), path, options());
    benchmark::DoNotOptimize(r.body.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(first.body.size()));
  state.counters["bytes"] = static_cast<double>(first.body.size());
  state.counters["compressed"] = entry ? static_cast<double>(entry->size) : 0.0;
}

void BM_ServeLargestEntry(benchmark::State& state) {
  if (largest_key().empty()) {
    state.SkipWithError("the asset table is empty");
    return;
  }
  serve_loop(state, largest_key(), largest_key());
}

// Decompression plus the page's nonces and policy.
void BM_ServeStartPage(benchmark::State& state) { serve_loop(state, "/index.html", "/index.html"); }

// What the window asks for first: "/" reaches the start page through the lookup fallbacks.
void BM_ServeStartPageByFallback(benchmark::State& state) { serve_loop(state, "/", "/index.html"); }

}  // namespace

BENCHMARK(BM_ServeLargestEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeStartPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeStartPageByFallback)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
