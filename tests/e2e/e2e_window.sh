#!/usr/bin/env bash
# The window as the window manager sees it: title, icon, designed place,
# fixed size that neither a resize nor a maximise changes; minimising works.
source "$(dirname "$0")/common.sh"
app_start "$BIN"

size() { xwininfo -id "$APP_WID" | awk '/Width:/{w=$2}/Height:/{h=$2}END{print w "x" h}'; }
[ "$(size)" = 379x399 ] || fail "client area $(size)"
[ "$(xdotool getwindowname "$APP_WID")" = Brovelta ] || fail "title"
xprop -id "$APP_WID" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "no 32x32 icon"
read -r x y < <(xwininfo -id "$APP_WID" | awk '/Absolute upper-left X/{x=$4}/Absolute upper-left Y/{y=$4}END{print x, y}')
# The frame the window manager adds sits at the designed place.
read -r fl _ ft _ < <(xprop -id "$APP_WID" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
[ "$((x - fl))" = 267 ] && [ "$((y - ft))" = 113 ] || fail "window at $((x - fl)),$((y - ft)), not 267,113"

xdotool windowsize "$APP_WID" 600 500; sleep 0.5
[ "$(size)" = 379x399 ] || fail "resized to $(size)"
wmctrl -i -r "$APP_WID" -b add,maximized_vert,maximized_horz; sleep 0.5
[ "$(size)" = 379x399 ] || fail "maximised to $(size)"
xprop -id "$APP_WID" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE && fail "the window manager offers to maximise"

# --sync returns once the client is unmapped; the window manager hides its
# frame and says so in _NET_WM_STATE a moment later.
hidden() { xprop -id "$APP_WID" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
shown() { ! hidden; }
within_5s() { for _ in $(seq 50); do "$@" && return 0; sleep 0.1; done; return 1; }
xdotool windowminimize --sync "$APP_WID"
within_5s hidden || fail "not minimised"
wmctrl -i -a "$APP_WID"
within_5s shown || fail "not restored"
key e
app_wait_exit 10
[ "$APP_RC" = 0 ] || fail "exit code $APP_RC"
echo "PASS: window"
