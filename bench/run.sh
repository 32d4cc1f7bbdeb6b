#!/usr/bin/env bash
# Benchmarks: asset serving (Google Benchmark); the real host's cold start and total memory
# beside Debian's Chromium showing the same web build as an app window; saving a 200 MB file
# through "p2p:save-file"; direct messages, calls and groups in the web interface. Prints the
# figures and writes $BUILD/artifacts/bench.json (and bench-dm.json, bench-call.json,
# bench-groups.json). Displays, services and ports come from the shared launcher in tests/lib.
#   VELMORA_BIN      host binary (default build/velmora; a build with VELMORA_DEVTOOLS=ON)
#   BUILD            build folder holding bench/velmora_assets_bench (default build)
#   BENCH_RUNS       starts of each program (default 5), BENCH_SETTLE_MS (default 3000)
#   BENCH_SAVE_MB    size of the saved file in MiB (default 200)
# Then bench/dm_open.mjs, bench/call.mjs, bench/realtime_flood.mjs (the service under a realtime
# flood), bench/groups_open.mjs, bench/p2p_transfer.mjs and
# bench/voice_mesh.mjs: direct messages, calls, groups, a direct file transfer and group voice
# rooms in the web interface (see their headers); last bench/webrtc_floor.mjs, Chromium's own
# data channel and audio mesh on this machine.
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
export VELMORA_BIN=$bin BUILD=$build
for setting in BENCH_RUNS BENCH_SETTLE_MS BENCH_SAVE_MB; do
  value=${!setting:-1}
  [[ $value =~ ^[1-9][0-9]*$ ]] || { echo "$setting must be a positive whole number, not \"$value\"" >&2; exit 1; }
done
for tool in Xvfb openbox xdotool node /usr/bin/chromium; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run make deps)" >&2; exit 1; }
done
for dir in tests/lib tests/e2e service; do
  [[ -d $root/$dir/node_modules ]] || (cd "$root/$dir" && npm ci --no-audit --no-fund)
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VELMORA_TEST_TMP=$tmp

if [[ -x $assets_bench ]]; then
  echo "== asset serving ($assets_bench)"
  "$assets_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$tmp/assets.json" --benchmark_out_format=json
else
  echo "warning: no $assets_bench (configure with the bench folder and tests on); asset serving skipped" >&2
fi

echo "== cold start and memory: $bin beside Chromium's app window (${BENCH_RUNS:-5} runs each)"
node "$here/start.mjs" "$tmp/start.json"

echo "== saving ${BENCH_SAVE_MB:-200} MiB through p2p:save-file"
node "$here/save_file.mjs" "$tmp/save.json"

echo
node "$here/report.mjs" "$tmp/start.json" "$tmp/save.json" "$tmp/assets.json" "$out"

# Direct messages in the web interface (Chromium and the stand-in service, no host); appends a
# run to $build/artifacts/bench-dm.json.
echo
echo "== direct messages in the web interface"
# shellcheck source=tests/lib/ports.sh
source "$root/tests/lib/ports.sh"
claim_e2e_port
node "$here/dm_open.mjs"

# One-to-one calls (two Chromium users, fake video): connection times, heaps, a long call's CPU
# and memory; appends a run to $build/artifacts/bench-call.json.
echo
echo "== one-to-one calls in the web interface"
node "$here/call.mjs"

# One realtime connection flooding each budgeted kind for 10 s beside a bystander's requests;
# appends a run to $build/artifacts/bench-realtime-flood.json.
echo
echo "== the service under a realtime flood"
BUILD=$build node "$here/realtime_flood.mjs"

# Groups in the web interface: a 10,000-message channel and a 500-member group; appends a run to
# $build/artifacts/bench-groups.json.
echo
echo "== groups in the web interface"
BUILD=$build node "$here/groups_open.mjs"

# A 200 MB direct transfer between two browsers: MB/s, the receiving page's heap and Chromium's
# memory; appends a run to $build/artifacts/bench-p2p.json.
echo
echo "== direct file transfer in the web interface"
BUILD=$build node "$here/p2p_transfer.mjs"

# Group voice rooms: 4 and 6 participants meshed after simultaneous clicks, rooms of 6 and 4 held
# with the view shown and minimised (CPU and memory per participant), heaps over join/leave
# cycles; appends a run to
# $build/artifacts/bench-voice.json.
echo
echo "== group voice rooms in the web interface"
BUILD=$build node "$here/voice_mesh.mjs"

# The same machine's Chromium alone (a data channel, an audio mesh set up by the driver), the
# floor the transfer and voice-room figures are read against; appends to
# $build/artifacts/bench-floor.json.
echo
echo "== WebRTC in Chromium alone"
BUILD=$build node "$here/webrtc_floor.mjs"
