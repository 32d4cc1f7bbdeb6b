#!/usr/bin/env bash
# Benchmarks of the native host: asset serving (Google Benchmark) and the real binary's cold
# start and memory on a private X server. Prints a table and writes $BUILD/artifacts/bench.json.
#   VELMORA_BIN      host binary (default build/velmora; a build with VELMORA_DEVTOOLS=ON)
#   BUILD            build folder holding bench/velmora_assets_bench (default build)
#   BENCH_RUNS       cold starts to measure (default 5)
#   BENCH_SETTLE_MS  wait after the first paint before reading memory (default 3000)
# Then bench/dm_open.mjs and bench/call.mjs: direct messages and calls in the web interface
# (see their headers).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root"

build=$(realpath -m "${BUILD:-build}")
bin=$(realpath -m "${VELMORA_BIN:-build/velmora}")
assets_bench=$build/bench/velmora_assets_bench
out=$build/artifacts/bench.json

if [[ ! -x $bin ]]; then
  echo "no host binary at $bin: build it first (make host)" >&2
  exit 1
fi
export VELMORA_BIN=$bin
for setting in BENCH_RUNS BENCH_SETTLE_MS; do
  value=${!setting:-1}
  [[ $value =~ ^[1-9][0-9]*$ ]] || { echo "$setting must be a positive whole number, not \"$value\"" >&2; exit 1; }
done
for tool in Xvfb node; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run make deps)" >&2; exit 1; }
done
# The host driver (CDP over WebSocket) is shared with the host tests.
if [[ ! -d $root/tests/host/node_modules/ws ]]; then
  (cd "$root/tests/host" && npm ci --no-audit --no-fund)
fi

tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

if [[ -x $assets_bench ]]; then
  echo "== asset serving ($assets_bench)"
  "$assets_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$tmp/assets.json" --benchmark_out_format=json
else
  echo "warning: no $assets_bench (configure with the bench folder and tests on); asset serving skipped" >&2
fi

# shellcheck source=tests/host/lib/xvfb.sh
source "$root/tests/host/lib/xvfb.sh"
start_xvfb "$tmp"

# Every run gets its own empty config folder (made by host_start.mjs under VELMORA_TEST_TMP).
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime XDG_CACHE_HOME=$tmp/cache XDG_DATA_HOME=$tmp/data
export XDG_CONFIG_HOME=$tmp/config VELMORA_TEST_TMP=$tmp
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu

echo "== cold start of $bin (${BENCH_RUNS:-5} runs)"
node "$here/host_start.mjs" "$tmp/host.json"

echo
node "$here/report.mjs" "$tmp/host.json" "$tmp/assets.json" "$out"

# Direct messages in the web interface (Chromium and the stand-in service, no host); appends a
# run to $build/artifacts/bench-dm.json.
echo
echo "== direct messages in the web interface"
for dir in tests/e2e service; do
  [[ -d $root/$dir/node_modules ]] || (cd "$root/$dir" && npm ci --no-audit --no-fund)
done
BUILD=$build node "$here/dm_open.mjs"

# One-to-one calls (two Chromium users, fake video): connection times, heaps, a long call's CPU
# and memory; appends a run to $build/artifacts/bench-call.json.
echo
echo "== one-to-one calls in the web interface"
BUILD=$build node "$here/call.mjs"
