#!/usr/bin/env bash
# On an X server without a window manager, starts the program, starts a short
# run and sends the window a close request (WM_DELETE_WINDOW, as a window
# manager sends it) at a random moment, many times over. Every request must
# end the program with exit code 0: during a run once the run has written its
# results, otherwise at once. Where a request lands (before, during or after
# the run) depends on the machine's speed; what is expected does not.
#   close_requests_on_x11_test.sh PROGRAM SEND_CLOSE_REQUEST [TRIES]
set -euo pipefail
program=$(realpath "$1")
send_close_request=$(realpath "$2")
tries=${3:-25}
vehicles=200000

source "$(dirname "$0")/../support/x11_session.sh"

# Xvfb alone: nothing between the program and the X server.
start_xvfb

viewable() { xwininfo -id "$window" | grep -q 'Map State: IsViewable'; }

for ((try = 1; try <= tries; try++)); do
  start_program "$program"
  wait_for 100 viewable || fail "try $try: the window was not shown"
  # The vehicle count field at 284,32 (170 x 22), then "Simula" at 468,8. Its
  # text is selected with Ctrl+A: a triple click counts as one only when the
  # server stamps its clicks close enough, and a loaded machine spread them
  # once, so "200000" went after the "1000" already there.
  xdotool mousemove --window "$window" 369 43 click 1
  xdotool key ctrl+a
  xdotool type --delay 0 "$vehicles"
  xdotool mousemove --window "$window" 523 30 click 1
  sleep "0.$(printf '%03d' $((RANDOM % 400)))"
  "$send_close_request" "$(window_id)" || fail "try $try: the close request could not be sent"
  for ((i = 0; i < 300; i++)); do
    kill -0 "$app" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$app" 2> /dev/null; then
    cat "$work/program.log"
    # Busy (R) with much processor time: still running; idle (S): the request was lost.
    ps -o stat=,time= -p "$app" >&2 || true
    fail "try $try: the program did not end after the close request"
  fi
  status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || {
    cat "$work/program.log"
    fail "try $try: exit code $status"
  }
done
echo "PASS: $tries close requests, each ended the program with exit code 0"
