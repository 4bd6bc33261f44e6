#!/usr/bin/env bash
# Starts the built program on a real X server (Xvfb with a window manager),
# uses it as a person would: "Simula", then "Salva Tabella" and a file name
# typed into the dialog, then closes the window. The saved file shows that
# the run filled the table; the program must end with exit code 0.
set -euo pipefail
program=$(realpath "$1")

source "$(dirname "$0")/../support/x11_session.sh"

start_x11
start_program "$program"
wait_for 50 xdotool windowactivate --sync "$window" || true
wait_for 100 is_active "$window" || fail "the window could not be activated"

# "Simula" sits at 468,8 (110 x 45) in the top band; 1000 vehicles by default.
xdotool mousemove --window "$window" 523 30 click 1

# "Salva Tabella" at 592,8; the dialog opens with the focus in its name field.
# A save during the run holds the rows written so far and the run goes on
# after it, so the table is saved again until the file holds the whole run.
title="Codalba - ing. Velandro"
dialog_focused() {
  local active
  active=$(xdotool getactivewindow) && [ "$(xdotool getwindowname "$active")" != "$title" ] &&
    [ "$(xdotool getwindowfocus)" = "$active" ]
}
main_active() { [ "$(xdotool getactivewindow getwindowname)" = "$title" ]; }
for ((attempt = 1; ; attempt++)); do
  saved="$work/tabella$attempt.txt"
  xdotool mousemove --window "$window" 647 30 click 1
  wait_for 100 dialog_focused || fail "the save dialog did not appear"
  xdotool key ctrl+a
  xdotool type --delay 20 "$saved"
  xdotool key Return
  wait_for 100 test -s "$saved" || { cat "$work/program.log"; fail "the table was not saved"; }
  lines=$(wc -l < "$saved")
  [ "$lines" -lt 1001 ] && [ "$attempt" -lt 20 ] || break
  echo "saved $lines lines during the run; saving again"
  wait_for 100 main_active || fail "the window did not come back after the save dialog"
done

lines=$(wc -l < "$saved")
[ "$lines" -eq 1001 ] || fail "expected 1001 lines, found $lines"
head -n 1 "$saved" | grep -q $'^\xef\xbb\xbfVeicolo\tCasuale X\t\|^Veicolo\tCasuale X\t' || fail "heading line: $(head -n 1 "$saved" | od -c | head -3)"
sed -n 2p "$saved" | grep -q $'^1\t' || fail "first vehicle line: $(sed -n 2p "$saved")"
echo "saved $lines lines"

close_program
echo "PASS: ran, saved, closed with exit code 0"
