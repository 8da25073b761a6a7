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

xdotool windowminimize --sync "$APP_WID"
xprop -id "$APP_WID" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN || fail "not minimised"
wmctrl -i -a "$APP_WID"; sleep 0.5
xprop -id "$APP_WID" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && fail "not restored"
key e
app_wait_exit 10
[ "$APP_RC" = 0 ] || fail "exit code $APP_RC"
echo "PASS: window"
