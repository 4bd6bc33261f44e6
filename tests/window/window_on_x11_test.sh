#!/usr/bin/env bash
# Starts the built program on a real X server with a window manager (Xvfb and
# openbox) and checks where the window lands: centred on the screen's work
# area with its frame, which the window manager adds only once it is shown.
#   tests/window/window_on_x11_test.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")

source "$(dirname "$0")/../support/x11_session.sh"

start_x11
start_program "$program"
# The window exists before it is mapped.
visible_window() { xdotool search --onlyvisible --name '^Codalba - ing\. Velandro$' | head -n 1; }
wait_for 100 visible_window || fail "no visible window"
shown=$(visible_window)

read -r area_x area_y area_w area_h < <(xprop -root -notype _NET_WORKAREA | sed 's/.*= //; s/,//g' | cut -d' ' -f1-4)
# Sets frame_x, frame_y, frame_w, frame_h from the window and its frame extents.
measure() {
  local info left right top bottom
  info=$(xwininfo -id "$shown")
  read -r left right top bottom < <(xprop -id "$shown" -notype _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  frame_x=$(($(sed -n 's/.*Absolute upper-left X: *//p' <<< "$info") - left))
  frame_y=$(($(sed -n 's/.*Absolute upper-left Y: *//p' <<< "$info") - top))
  frame_w=$(($(sed -n 's/.*Width: *//p' <<< "$info") + left + right))
  frame_h=$(($(sed -n 's/.*Height: *//p' <<< "$info") + top + bottom))
}
# Within half a pixel: twice the centres stay whole numbers.
centred() {
  measure
  local dx=$((2 * frame_x + frame_w - 2 * area_x - area_w)) dy=$((2 * frame_y + frame_h - 2 * area_y - area_h))
  [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]
}
placement() { echo "frame ${frame_w}x${frame_h} at ${frame_x},${frame_y} in the work area ${area_w}x${area_h} at ${area_x},${area_y}"; }
framed() { xprop -id "$shown" _NET_FRAME_EXTENTS | grep -q '='; }

wait_for 50 framed || fail "the window manager did not frame the window"
wait_for 50 centred || fail "not centred: $(placement)"
placement

close_program
echo "PASS: centred with its frame, closed with exit code 0"
