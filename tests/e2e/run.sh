#!/usr/bin/env bash
# End-to-end tests: claims a service port for this run (VELMORA_E2E_PORT, else a free one),
# builds the web interface for it once into build/web-e2e[-<port>], then runs every
# *.test.js here (one at a time: they share the service port baked into the build).
# Arguments are passed to node's test runner, e.g. `run.sh signin.test.js`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

chromium=${VELMORA_E2E_CHROMIUM:-/usr/bin/chromium}
[[ -x $chromium ]] || { echo "no Chromium at $chromium (run make deps)" >&2; exit 1; }
if [[ ! -d node_modules/playwright-core ]]; then
  npm ci --no-audit --no-fund
fi
if [[ ! -d ../../service/node_modules ]]; then
  (cd ../../service && npm ci --no-audit --no-fund)
fi

# shellcheck source=tests/lib/ports.sh
source ../lib/ports.sh
claim_e2e_port
echo "end-to-end service port: $VELMORA_E2E_PORT"
if [[ ! -d ../lib/node_modules/ws ]]; then
  (cd ../lib && npm ci --no-audit --no-fund)
fi

node lib/build.js

files=("$@")
if ((${#files[@]} == 0)); then
  files=(*.test.js)
fi
exec node --test --test-concurrency=1 "${files[@]}"
