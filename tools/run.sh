#!/usr/bin/env bash
# `make run`: starts build/velmora. Without a display it brings its own X server, saves a
# screenshot of the window to build/artifacts/run-screenshot.png and runs until Ctrl-C.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath -m "${VELMORA_BIN:-$root/build/velmora}")
[[ -x $bin ]] || { echo "no host binary at $bin: run make host" >&2; exit 1; }

if [[ -n ${DISPLAY:-} ]]; then
  exec "$bin"
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp 9>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [[ -s $tmp/display ]] && break
  sleep 0.1
done
[[ -s $tmp/display ]] || { cat "$tmp/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"
echo "Xvfb on display $DISPLAY"

# Chromium's sandbox refuses to run as root; Xvfb has no GPU.
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu ${QTWEBENGINE_CHROMIUM_FLAGS:-}"
"$bin" &
app=$!
pids+=("$app")

# Wait for the window to be mapped, then give the page a moment to paint.
window=
for _ in $(seq 1 300); do
  kill -0 "$app" 2>/dev/null || { echo "velmora exited" >&2; wait "$app"; exit 1; }
  window=$(xdotool search --onlyvisible --pid "$app" --name '^Velmora$' 2>/dev/null | tail -n1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
if [[ -n $window ]]; then
  mkdir -p "$root/build/artifacts"
  shot=$root/build/artifacts/run-screenshot.png
  sleep 3  # the window shows before the page has painted; this picture is only for people
  import -window "$window" "$shot" && echo "screenshot of the window: $shot"
else
  echo "the window did not appear" >&2
fi
echo "velmora is running (pid $app); Ctrl-C to stop"
wait "$app"
