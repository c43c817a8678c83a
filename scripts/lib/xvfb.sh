# A virtual X display for the scripts (sourced, not run): start_xvfb LOG starts Xvfb on a free
# display number, waits until it accepts connections and exports DISPLAY; stop_xvfb ends it.
# Kept from resetting between clients, which would refuse connections that arrive meanwhile.

XVFB_PID=""

start_xvfb() {
  local log="$1" numberfile
  numberfile="$(mktemp)"
  # Xvfb writes the display number to fd 3 once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$numberfile" \
    >"$log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 300); do
    if grep -q '^[0-9][0-9]*$' "$numberfile"; then break; fi
    if ! kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if ! grep -q '^[0-9][0-9]*$' "$numberfile"; then
    rm -f "$numberfile"
    echo "Xvfb did not start; its output:" >&2
    cat "$log" >&2
    stop_xvfb
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$numberfile")"
  rm -f "$numberfile"
}

# Ends a process started by a script and waits for it: TERM, then KILL after five seconds.
stop_process() {
  local pid="$1"
  if [ -z "$pid" ]; then return 0; fi
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

stop_xvfb() {
  stop_process "$XVFB_PID"
  XVFB_PID=""
}
