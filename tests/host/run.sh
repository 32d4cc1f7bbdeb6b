#!/usr/bin/env bash
# Host tests: the real velmora binary on private X displays, driven over the DevTools
# protocol through the shared launcher in tests/lib. VELMORA_BIN picks the binary (default
# build/velmora); the recording servers come from the same build.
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
servers=$(dirname "$bin")/tests/services
export VELMORA_TEST_NOTIFY_SERVER=${VELMORA_TEST_NOTIFY_SERVER:-$servers/velmora_test_notify_server}
export VELMORA_TEST_SECRET_SERVICE=${VELMORA_TEST_SECRET_SERVICE:-$servers/velmora_test_secret_service}
for server in "$VELMORA_TEST_NOTIFY_SERVER" "$VELMORA_TEST_SECRET_SERVICE"; do
  [[ -x $server ]] || { echo "no test server at $server: build the host tests first" >&2; exit 1; }
done
for tool in Xvfb xdotool xprop xmessage openbox trayer import node dbus-daemon flock; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run make deps)" >&2; exit 1; }
done
if [[ ! -d $root/tests/lib/node_modules/ws ]]; then
  (cd "$root/tests/lib" && npm ci --no-audit --no-fund)
fi
# The sign-in test runs the stand-in service.
if [[ ! -d $root/service/node_modules ]]; then
  (cd "$root/service" && npm ci --no-audit --no-fund)
fi

# Every folder a test makes lives under one temporary folder, removed at the end.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VELMORA_TEST_TMP=$tmp XDG_CACHE_HOME=$tmp/cache XDG_DATA_HOME=$tmp/data
# Tests that need none see no session bus (they never reach the desktop's).
unset DBUS_SESSION_BUS_ADDRESS DISPLAY

status=0
(cd "$here" && node --test --test-concurrency=1 bridge.test.js pages.test.js persistence.test.js \
  lifecycle.test.js signin.test.js notify.test.js files.test.js secrets.test.js call.test.js \
  voice.test.js) ||
  status=$?

(cd "$here" && node screenshot.js "$root/build/artifacts/host-window.png") ||
  echo "warning: no window screenshot" >&2
exit "$status"
