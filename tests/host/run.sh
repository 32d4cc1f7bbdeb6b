#!/usr/bin/env bash
# Host tests: the real velmora binary on a private X server, driven over the DevTools
# protocol. VELMORA_BIN picks the binary (default build/velmora).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"

bin=$(realpath -m "${VELMORA_BIN:-build/velmora}")
if [[ ! -x $bin ]]; then
  echo "no host binary at $bin: build it first (make host)" >&2
  exit 1
fi
export VELMORA_BIN=$bin
# The notification test's recording server, from the same build as the binary.
notify_server=$(realpath -m "${VELMORA_TEST_NOTIFY_SERVER:-$(dirname "$bin")/tests/services/velmora_test_notify_server}")
if [[ ! -x $notify_server ]]; then
  echo "no notification server at $notify_server: build velmora_test_notify_server first" >&2
  exit 1
fi
export VELMORA_TEST_NOTIFY_SERVER=$notify_server
for tool in Xvfb xdotool xprop xmessage openbox trayer import node dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run make deps)" >&2; exit 1; }
done
if [[ ! -d $here/node_modules/ws ]]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi
# The sign-in test runs the stand-in service.
if [[ ! -d $root/service/node_modules ]]; then
  (cd "$root/service" && npm ci --no-audit --no-fund)
fi

tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# shellcheck source=tests/host/lib/xvfb.sh
source "$here/lib/xvfb.sh"
start_xvfb "$tmp"

mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime XDG_CACHE_HOME=$tmp/cache XDG_DATA_HOME=$tmp/data
export XDG_CONFIG_HOME=$tmp/config VELMORA_TEST_TMP=$tmp
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --use-fake-device-for-media-stream"
export VELMORA_SAFE_STORAGE_BACKEND=file

status=0
(cd "$here" && node --test --test-concurrency=1 bridge.test.js pages.test.js persistence.test.js \
  lifecycle.test.js signin.test.js notify.test.js call.test.js) ||
  status=$?

(cd "$here" && node screenshot.js "$root/build/artifacts/host-window.png") ||
  echo "warning: no window screenshot" >&2
exit "$status"
