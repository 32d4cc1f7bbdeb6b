#!/usr/bin/env bash
# End-to-end tests: builds the web interface once into build/web-e2e, then runs every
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

node lib/build.js

files=("$@")
if ((${#files[@]} == 0)); then
  files=(*.test.js)
fi
exec node --test --test-concurrency=1 "${files[@]}"
