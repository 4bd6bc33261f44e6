#!/usr/bin/env bash
# Starts the built program on a real X server (Xvfb with a window manager),
# uses it as a person would: "Simula", then "Salva Tabella" and a file name
# typed into the dialog, then closes the window. The saved file shows that
# the run filled the table; the program must end with exit code 0.
set -euo pipefail
program=$(realpath "$1")

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Wait up to $1 tenths of a second for a command to succeed.
wait_for() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
pids+=($!)
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
wait_for 100 xdpyinfo || fail "X server not reachable"
openbox --sm-disable > "$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
"$program" > "$work/program.log" 2>&1 &
app=$!
pids+=("$app")

window_id() { xdotool search --name '^Codalba - ing\. Velandro$' | head -n 1; }
wait_for 300 window_id || { cat "$work/program.log"; fail "the window did not appear"; }
window=$(window_id)
echo "window $window on $DISPLAY"
wait_for 50 xdotool windowactivate --sync "$window" || true
sleep 0.5

# "Simula" sits at 468,8 (110 x 45) in the top band; 1000 vehicles by default.
xdotool mousemove --window "$window" 523 30 click 1
sleep 2

# "Salva Tabella" at 592,8; the dialog opens with the focus in its name field.
saved="$work/tabella.txt"
xdotool mousemove --window "$window" 647 30 click 1
sleep 1.5
xdotool type --delay 20 "$saved"
xdotool key Return
wait_for 100 test -s "$saved" || { cat "$work/program.log"; fail "the table was not saved"; }

lines=$(wc -l < "$saved")
[ "$lines" -eq 1001 ] || fail "expected 1001 lines, found $lines"
head -n 1 "$saved" | grep -q $'^\xef\xbb\xbfVeicolo\tCasuale X\t\|^Veicolo\tCasuale X\t' || fail "heading line: $(head -n 1 "$saved" | od -c | head -3)"
sed -n 2p "$saved" | grep -q $'^1\t' || fail "first vehicle line: $(sed -n 2p "$saved")"
echo "saved $lines lines"

kill -0 "$app" 2>/dev/null || { cat "$work/program.log"; fail "the program ended before the close request"; }
# Close as a user would: Alt+F4 through the window manager, to the active window.
window=$(window_id)
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 0.3
xdotool key alt+F4
for ((i = 0; i < 100; i++)); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "the program did not end after the close request"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || { cat "$work/program.log"; fail "exit code $status"; }
echo "PASS: ran, saved, closed with exit code 0"
