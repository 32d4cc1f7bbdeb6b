#!/usr/bin/env bash
# Runs the web interface in a plain browser for development: builds it for the default
# service origin, starts the stand-in service and a static server, and prints the URL.
# Stop with Ctrl-C. Settings: VELMORA_WEB_PORT (8890); the service keeps its data in
# ${XDG_DATA_HOME:-$HOME/.local/share}/velmora-service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web_port=${VELMORA_WEB_PORT:-8890}
service_port=5050
data=${XDG_DATA_HOME:-$HOME/.local/share}/velmora-service
mkdir -p "$data"

[[ -d $root/web/node_modules ]] || (cd "$root/web" && npm ci --no-audit --no-fund)
[[ -d $root/service/node_modules ]] || (cd "$root/service" && npm ci --no-audit --no-fund)

(cd "$root/web" && npm run build)

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

log=$(mktemp)
(cd "$root/service" && VELMORA_SERVICE_PORT=$service_port VELMORA_SERVICE_DATA=$data \
  exec node --import tsx src/index.ts >"$log" 2>&1) &
pids+=($!)
for _ in $(seq 1 300); do
  grep -q 'listening on' "$log" && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
grep -q 'listening on' "$log" || { cat "$log" >&2; echo "service did not start" >&2; exit 1; }
grep 'listening on' "$log"

node "$root/tests/lib/staticServer.js" "$root/build/web" "$web_port" &
pids+=($!)
echo "Velmora in the browser: http://127.0.0.1:$web_port/"
tail -f -n +1 "$log" &
pids+=($!)
wait "${pids[0]}"
