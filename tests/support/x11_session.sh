# Shared by the tests that run the program on a real X server. A test that
# sets `work` (a scratch folder) and `pids=()` (processes to end on exit)
# before sourcing it keeps its own clean-up; otherwise this makes both, and on
# exit ends those processes and removes the folder, showing the X server's
# last lines when the test failed.

if [ -z "${work:-}" ]; then
  work=$(mktemp -d)
  pids=()
  x11_cleanup() {
    local status=$?
    [ "$status" -eq 0 ] || tail -n 20 "$work/xvfb.log" >&2 2> /dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    rm -rf "$work"
  }
  trap x11_cleanup EXIT
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits up to $1 tenths of a second for a command to succeed.
wait_for() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Xvfb on a display of its own; exports DISPLAY. Without -noreset the
# server resets whenever its last client leaves (a probe, a program that
# ended), and a client connecting meanwhile is refused. The display is picked
# at random among those whose socket nobody holds, not with -displayfd: a
# server started that way keeps no lock file, so a second one picks the same
# display, finds its socket taken and gives up. Should two picks still meet,
# the server that lost has ended, and another display is tried.
start_xvfb() {
  local attempt n xvfb
  for ((attempt = 0; attempt < 5; attempt++)); do
    n=$((100 + RANDOM % 900))
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset 2> "$work/xvfb.log" &
    xvfb=$!
    pids+=("$xvfb")
    export DISPLAY=":$n"
    if wait_for 100 xdpyinfo && kill -0 "$xvfb" 2> /dev/null; then
      return 0
    fi
    kill "$xvfb" 2> /dev/null || true
  done
  cat "$work/xvfb.log" >&2
  fail "X server not reachable"
}

# Xvfb with openbox as window manager; exports DISPLAY.
start_x11() {
  start_xvfb
  openbox --sm-disable > "$work/openbox.log" 2>&1 &
  pids+=($!)
  # A window mapped before the window manager runs would be placed and focused by nobody.
  wait_for 100 wm_running || {
    cat "$work/openbox.log"
    fail "openbox did not start"
  }
}

# The window manager marks the root window once it manages the screen.
wm_running() { [[ $(xprop -root _NET_SUPPORTING_WM_CHECK) == *"window id"* ]]; }

# Whether the window manager has made window $1 the active one.
is_active() { [ "$(xdotool getactivewindow)" = "$1" ]; }

window_id() { xdotool search --name '^Codalba - ing\. Velandro$' | head -n 1; }

# Starts the program on the xcb platform from `work`; sets `app` and `window`.
start_program() {
  (cd "$work" && QT_QPA_PLATFORM=xcb exec "$1") > "$work/program.log" 2>&1 &
  app=$!
  pids+=("$app")
  wait_for 300 window_id || {
    cat "$work/program.log"
    fail "the window did not appear"
  }
  window=$(window_id)
  echo "window $window on $DISPLAY"
}

# Closes the window as a user would (Alt+F4 through the window manager) and
# expects the program to end with exit code 0.
close_program() {
  kill -0 "$app" 2> /dev/null || {
    cat "$work/program.log"
    fail "the program ended before the close request"
  }
  # Qt may have made a new X window since start-up: look it up again.
  window=$(window_id)
  wait_for 50 xdotool windowactivate --sync "$window" || true
  wait_for 100 is_active "$window" || fail "the window could not be activated"
  xdotool key alt+F4
  for ((i = 0; i < 300; i++)); do
    kill -0 "$app" 2> /dev/null || break
    sleep 0.1
  done
  kill -0 "$app" 2> /dev/null && fail "the program did not end after the close request"
  local status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || {
    cat "$work/program.log"
    fail "exit code $status"
  }
}
