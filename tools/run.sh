#!/usr/bin/env bash
# `make run`: starts the stand-in service (unless one already answers on the build's service
# port) and then build/velmora. The service keeps its data in
# ${XDG_DATA_HOME:-$HOME/.local/share}/velmora-service and its log in service.log there; it is
# stopped on exit only when this script started it. Without a display the window runs on its own
# X server and a screenshot is saved to build/artifacts/run-screenshot.png. Ctrl-C stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath -m "${VELMORA_BIN:-$root/build/velmora}")
[[ -x $bin ]] || { echo "no host binary at $bin: run make host" >&2; exit 1; }

# The same origin the web build baked in (web/vite.config.ts reads the same variable).
origin=${VELMORA_SERVICE_ORIGIN:-http://127.0.0.1:5050}
while [[ $origin == */ ]]; do origin=${origin%/}; done
if [[ ! $origin =~ ^(https?)://([^/:]+|\[[0-9a-fA-F:]+\])(:([0-9]+))?$ ]]; then
  echo "VELMORA_SERVICE_ORIGIN is not an origin (scheme://host[:port]): $origin" >&2
  exit 1
fi
scheme=${BASH_REMATCH[1]} service_host=${BASH_REMATCH[2]} service_port=${BASH_REMATCH[4]}
[[ -n $service_port ]] || service_port=$([[ $scheme == https ]] && echo 443 || echo 80)
if ((service_port < 1 || service_port > 65535)); then
  echo "VELMORA_SERVICE_ORIGIN has no usable port: $origin" >&2
  exit 1
fi

tmp=$(mktemp -d)
pids=()
service_pid=
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [[ -n $service_pid ]] && kill -0 "$service_pid" 2>/dev/null; then
    echo "stopping the stand-in service (pid $service_pid)"
    kill -TERM "$service_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$service_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$service_pid" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The stand-in service listens on 127.0.0.1 only; another host name means a real service.
case $service_host in
  127.0.0.1 | localhost)
    if answers "$service_port"; then
      echo "reusing the service that already answers on port $service_port"
    else
      data=${XDG_DATA_HOME:-$HOME/.local/share}/velmora-service
      mkdir -p -m 700 "$data"
      [[ -d $root/service/node_modules ]] || (cd "$root/service" && npm ci --no-audit --no-fund)
      log=$data/service.log
      : >"$log"
      # node itself (not npm start) so that the pid we stop is the service's own.
      (cd "$root/service" && VELMORA_SERVICE_PORT=$service_port VELMORA_SERVICE_DATA=$data \
        exec node --import tsx src/index.ts >>"$log" 2>&1) &
      service_pid=$!
      for _ in $(seq 1 600); do
        grep -q 'listening on' "$log" && break
        if ! kill -0 "$service_pid" 2>/dev/null; then
          service_pid=
          cat "$log" >&2
          echo "the stand-in service did not start (log: $log)" >&2
          exit 1
        fi
        sleep 0.1
      done
      grep -q 'listening on' "$log" || {
        cat "$log" >&2
        echo "the stand-in service did not start within 60 s (log: $log)" >&2
        exit 1
      }
      grep -m1 'listening on' "$log"
      echo "service data: $data, log: $log"
    fi
    ;;
  *)
    echo "service at $origin (not started here)"
    ;;
esac

# Waits for the client; its status becomes ours.
run_client() {
  local app=$1 status=0
  wait "$app" || status=$?
  exit "$status"
}

if [[ -n ${DISPLAY:-} ]]; then
  "$bin" &
  app=$!
  pids+=("$app")
  run_client "$app"
fi

Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp 9>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [[ -s $tmp/display ]] && break
  sleep 0.1
done
[[ -s $tmp/display ]] || { cat "$tmp/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"
echo "Xvfb on display $DISPLAY"

# Chromium's sandbox refuses to run as root; Xvfb has no GPU. (Builds with the debugging
# switch pass these on; releases take none.)
flags="--disable-gpu"
[[ $(id -u) -eq 0 ]] && flags+=" --no-sandbox"
export VELMORA_CHROMIUM_FLAGS="$flags ${VELMORA_CHROMIUM_FLAGS:-}"
"$bin" &
app=$!
pids+=("$app")

# Wait for the window to be mapped, then give the page a moment to paint.
window=
for _ in $(seq 1 300); do
  kill -0 "$app" 2>/dev/null || { echo "velmora exited" >&2; run_client "$app"; }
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
run_client "$app"
