# shellcheck shell=bash
# Sourced by run scripts: claims the end-to-end service port for this run with a machine-wide
# lock, so two runs on one machine never share a port (the port is baked into the web build,
# build/web-e2e-<port>, so low ports are tried first and their builds are reused).

# claim_e2e_port: keeps VELMORA_E2E_PORT when set (waiting while another run holds it), else
# exports the first port from 5099 up that no run holds and nothing listens on. The lock lasts
# as long as this shell and the processes it starts.
claim_e2e_port() {
  local port fd
  if [[ -n ${VELMORA_E2E_PORT:-} ]]; then
    exec {fd}>"/tmp/velmora-port-$VELMORA_E2E_PORT.lock"
    if ! flock -n "$fd"; then
      echo "port $VELMORA_E2E_PORT is held by another run; waiting for it" >&2
      flock -w 1800 "$fd" || { echo "port $VELMORA_E2E_PORT stayed busy" >&2; return 1; }
    fi
    return 0
  fi
  for port in $(seq 5099 5198); do
    exec {fd}>"/tmp/velmora-port-$port.lock"
    if flock -n "$fd"; then
      if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        export VELMORA_E2E_PORT=$port
        return 0
      fi
      flock -u "$fd"
    fi
    exec {fd}>&-
  done
  echo "no free port for the end-to-end service between 5099 and 5198" >&2
  return 1
}
