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
source "$(dirname "$0")/x11_session.sh"

start_x11
start_program "$program"
wait_for 50 xdotool windowactivate --sync "$window" || true
sleep 0.5

# "Simula" sits at 468,8 (110 x 45) in the top band; 1000 vehicles by default.
xdotool mousemove --window "$window" 523 30 click 1
sleep 3

# "Salva Tabella" at 592,8; the dialog opens with the focus in its name field.
saved="$work/tabella.txt"
xdotool mousemove --window "$window" 647 30 click 1
dialog_active() { [ "$(xdotool getactivewindow getwindowname)" != "Codalba - ing. Velandro" ]; }
wait_for 100 dialog_active || fail "the save dialog did not appear"
sleep 0.5
xdotool type --delay 20 "$saved"
xdotool key Return
wait_for 100 test -s "$saved" || { cat "$work/program.log"; fail "the table was not saved"; }

lines=$(wc -l < "$saved")
[ "$lines" -eq 1001 ] || fail "expected 1001 lines, found $lines"
head -n 1 "$saved" | grep -q $'^\xef\xbb\xbfVeicolo\tCasuale X\t\|^Veicolo\tCasuale X\t' || fail "heading line: $(head -n 1 "$saved" | od -c | head -3)"
sed -n 2p "$saved" | grep -q $'^1\t' || fail "first vehicle line: $(sed -n 2p "$saved")"
echo "saved $lines lines"

close_program
echo "PASS: ran, saved, closed with exit code 0"
