# shellcheck shell=bash
# Sourced by tests/host/run.sh and bench/run.sh: a private X server for the host binary.

# start_xvfb DIR: Xvfb picks a free display itself and writes its number into DIR/display once it
# accepts clients. Sets xvfb_pid (for the caller's cleanup) and exports DISPLAY; exits on failure.
start_xvfb() {
  local dir=$1
  Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp 9>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [[ -s $dir/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
    sleep 0.1
  done
  [[ -s $dir/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"
  export DISPLAY
}
