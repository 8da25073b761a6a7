#!/usr/bin/env bash
# The Windows exe end to end under Wine, driven from outside with xdotool on
# a private Xvfb, its capture windows made by the stand-in avicap32.dll
# whose log tells what the program sent.
#   wine_e2e.sh BUILD_DIR LOADER
# e.g. wine_e2e.sh build-win64 /usr/lib/wine/wine64
BUILD=$(cd "$1" && pwd)
LOADER=$2
. "$(dirname "$0")/wine_common.sh"
[ -f "$BUILD/Brovelta.exe" ] || { echo "no $BUILD/Brovelta.exe: run scripts/build-windows.sh"; exit 77; }

start_xvfb
start_wine "$LOADER"
echo "# $(file -b "$BUILD/Brovelta.exe" | cut -d, -f1) under $LOADER"

# --- start-up: the window, its client area, nothing sent to the facility
launch "$BUILD"
wait_window 60
read -r w h < <(xwininfo -id "$WID" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
[ "$w x $h" = "379 x 399" ] || fail "client area is $w x $h, not 379 x 399"
import -window root "$WORK/startup.png"
[ -n "${SCREENSHOT_DIR:-}" ] && cp "$WORK/startup.png" "$SCREENSHOT_DIR/wine-startup.png"
# Disabled buttons do nothing: C, D, G and U before a start.
key c d g u
sleep 1
[ ! -s "$RUN/avicap32.log" ] || fail "start-up or disabled buttons reached the facility: $(head -n 3 "$RUN/avicap32.log")"
[ -z "$(dialog 'Save As')" ] || fail "a disabled save button opened the dialog"
ok "start-up: 379 x 399 client area, no capture call, disabled buttons inert"

# Tips: over an enabled button with a hint, gone after a while; none over a
# disabled button.
focus_main
hover 50 20  # "Iniciar camara"
wait_for 5 tip_shown || fail "no tip over Iniciar camara"
import -window root "$WORK/tip.png"
[ -n "${SCREENSHOT_DIR:-}" ] && cp "$WORK/tip.png" "$SCREENSHOT_DIR/wine-tip.png"
wait_for 8 bash -c '! (xwininfo -root -children | grep "(has no name): (\"brovelta.exe\"" | grep -vq " 1x1+")' ||
  fail "the tip did not go away"
hover 80 340  # "Guardar imagen actual", disabled
sleep 1.5
! tip_shown || fail "a tip over a disabled button"
ok "a tip over an enabled button, which goes away; none over a disabled one"

# --- start, burst, save the frame (name without extension, then the same
# existing file again: no question), long path refused in Spanish
key i
wait_log_count 1034 1 || fail "no connect after I"
grep -q 'create .*name="My Own Capture Window" style=0x50000000 x=12 y=35 w=353 h=289 .* id=0' "$RUN/avicap32.log" ||
  fail "capture window not laid over the panel: $(head -n 1 "$RUN/avicap32.log")"
key c
wait_log_count 1084 101 || fail "fewer than 101 grabs"
sleep 1
[ "$(log_count 1084)" = 101 ] || fail "$(log_count 1084) grabs, not 101"
grep ' 1084 ' "$RUN/avicap32.log" | tail -n 1 | grep -q 'frame=101' || fail "last grab is not frame 101"
import -window root "$WORK/started.png"
[ -n "${SCREENSHOT_DIR:-}" ] && cp "$WORK/started.png" "$SCREENSHOT_DIR/wine-burst.png"
ok "start lays the capture window over the panel; C grabs exactly 101 frames"

key g
save_as "$(winpath "$RUN/foto")"
wait_log_count 1049 1 || fail "no save message"
grep -qF "path=\"$(winpath "$RUN/foto.bmp")\" result=1" "$RUN/avicap32.log" || fail "save path: $(grep ' 1049 ' "$RUN/avicap32.log")"
[ "$(bmp_counter "$RUN/foto.bmp")" = 101 ] || fail "foto.bmp holds frame $(bmp_counter "$RUN/foto.bmp"), not 101"
identify -format '%m %w %h' "$RUN/foto.bmp" | grep -Eq '^BMP3? 640 480$' || fail "foto.bmp: $(identify "$RUN/foto.bmp")"
[ "$(od -An -tu2 -j28 -N2 "$RUN/foto.bmp" | tr -d ' ')" = 24 ] || fail "foto.bmp is not a 24-bit bitmap"
key g
save_as "$(winpath "$RUN/foto.bmp")"
wait_log_count 1049 2 5 || fail "saving over an existing file asked a question or did nothing"
ok "G saves frame 101 as foto.bmp (extension added), an existing file is overwritten without a question"

seg=$(printf 'd%.0s' $(seq 1 50))
long="$RUN/$seg/$seg/$seg/$seg/$seg/foto.bmp"
mkdir -p "$(dirname "$long")"
key g
save_as "$(winpath "$long")"
wait_for 15 dialog Error || fail "no error box for a path of ${#long} characters"
import -window root "$WORK/long-path.png"
[ -n "${SCREENSHOT_DIR:-}" ] && cp "$WORK/long-path.png" "$SCREENSHOT_DIR/wine-long-path.png"
xdotool windowfocus --sync "$(dialog Error)"
xdotool key Return
wait_for 10 bash -c '[ -z "$(xdotool search --onlyvisible --name "^Error\$")" ]' || fail "Enter did not dismiss the error box"
[ -n "$(dialog 'Save As')" ] || fail "the save dialog did not stay open to shorten the path"
xdotool windowfocus --sync "$(dialog 'Save As')"
xdotool key Escape
wait_for 10 bash -c '[ -z "$(xdotool search --onlyvisible --name "^Save As\$")" ]' || fail "Esc did not cancel the dialog"
[ "$(log_count 1049)" = 2 ] || fail "a path too long was still sent"
ok "a path longer than 259 characters: the Spanish error box over the dialog, nothing saved"

key g
save_as "   "
sleep 1.5
[ -n "$(dialog 'Save As')" ] || fail "a name of spaces alone closed the dialog"
[ -z "$(dialog Error)" ] || fail "a box for a name of spaces, where an empty name gets none"
xdotool windowfocus --sync "$(dialog 'Save As')"
xdotool key Escape
wait_for 10 bash -c '[ -z "$(xdotool search --onlyvisible --name "^Save As\$")" ]' || fail "Esc did not cancel the dialog"
[ "$(log_count 1049)" = 2 ] || fail "a name of spaces was sent: $(grep ' 1049 ' "$RUN/avicap32.log" | tail -n 1)"
! ls -a "$RUN" | grep -Eq '^ +(\.bmp)?$' || fail "a file named with spaces alone was made"
ok "a name of spaces alone does nothing, as an empty one does: the dialog waits, nothing saved"

# --- record: default extension, Esc ends it, a file ffprobe accepts
key u
save_as "$(winpath "$RUN/video")"
wait_log_count 1044 1 || fail "no capture file named"
sleep 2
key Escape
wait_log_count 1086 1 || fail "the recording did not end on Esc"
grep ' 1086 ' "$RUN/avicap32.log" | grep -q 'result=1' || fail "the recording failed"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$RUN/video.avi")
[ "${frames:-0}" -ge 5 ] || fail "video.avi holds ${frames:-no} frames"
sleep 1
[ -z "$(cat "$RUN/exit" 2>/dev/null)" ] || fail "the Esc that ended the recording also closed the program"
ok "U records video.avi ($frames frames) until Esc, which does not reach the window"

# --- stop, start again: two capture windows, the stop goes to the second
key d
wait_log_count 1035 1 || fail "no disconnect after D"
key i
wait_log_count 1034 2 || fail "no second connect"
first=$(awk '/^create/ {print $2; exit}' "$RUN/avicap32.log")
second=$(awk '/^create/ {n++; if (n == 2) print $2}' "$RUN/avicap32.log")
[ -n "$second" ] && [ "$first" != "$second" ] || fail "the second start made no new capture window"
key e
wait_exit
[ "$CODE" = 0 ] || fail "exit code $CODE"
[ "$(grep ' 1035 ' "$RUN/avicap32.log" | grep -c "${second#hwnd=}")" = 1 ] || fail "the second window was not disconnected once"
[ "$(grep ' 1035 ' "$RUN/avicap32.log" | grep -c "${first#hwnd=}")" = 1 ] || fail "the first window got another disconnect"
ok "start, stop, start: two capture windows, the close's stop goes to the second only; exit code 0"

# --- every way of closing, started and stopped: one disconnect or none
close_by() {
  case $1 in
    bCerrar) focus_main; xdotool mousemove --window "$WID" 345 20 click 1 ;;
    E) key e ;;
    Esc) key Escape ;;
    Alt+F4) key alt+F4 ;;
    close-box) wmctrl -c Brovelta ;;
  esac
}
for way in bCerrar E Esc Alt+F4; do
  for state in started stopped; do
    launch "$BUILD"
    wait_window 60
    if [ $state = started ]; then key i; wait_log_count 1034 1 || fail "$way/$state: no start"; fi
    close_by $way
    wait_exit
    [ "$CODE" = 0 ] || fail "$way/$state: exit code $CODE"
    want=$([ $state = started ] && echo 1 || echo 0)
    [ "$(log_count 1035)" = "$want" ] || fail "$way/$state: $(log_count 1035) disconnects, not $want"
  done
done
ok "bCerrar, E, Esc and Alt+F4 end the program with code 0: one disconnect when started, none when stopped"

# --- keyboard: arrows through every control, Tab through enabled buttons,
# Enter and Space on the focused button only
launch "$BUILD"
wait_window 60
key Right Right Right Return  # panel, note, then "Cerrar"
wait_exit
[ "$CODE" = 0 ] && [ "$(log_count 1034)" = 0 ] || fail "Right x3 + Enter did not reach C&errar (exit ${CODE})"
launch "$BUILD"
wait_window 60
key Tab shift+Tab Return  # "Cerrar", back to "Iniciar camara", click it
wait_log_count 1034 1 || fail "Tab, Shift+Tab, Enter did not start the camera"
# The start disabled the focused button: the focus is the form's, so Enter,
# Space and the arrows do nothing until a button has it again.
key Return space Right Return
sleep 1
[ ! -f "$RUN/exit" ] && [ "$(log_count 1035)" = 0 ] || fail "a key acted with the focus on the form"
key Tab Return  # the first enabled button in tab order: "Guardar imagen actual"
wait_for "$STEP_TIMEOUT" dialog "Save As" || fail "Tab did not give the focus to G&uardar imagen actual"
xdotool windowfocus --sync "$(dialog 'Save As')"
xdotool key Escape
wait_for 10 bash -c '[ -z "$(xdotool search --onlyvisible --name "^Save As\$")" ]' || fail "Esc did not cancel the dialog"
key ctrl+Tab Escape
wait_exit
[ "$CODE" = 0 ] && [ "$(log_count 1035)" = 1 ] || fail "Esc after the dialog: exit ${CODE}, $(log_count 1035) disconnects"
ok "keyboard: arrows reach every control, Tab the enabled buttons; Enter and Space act only on a focused button"

# --- with a window manager: the close box, and a start in the maximised
# show state (the window has no maximise button)
openbox --sm-disable >/dev/null 2>&1 &
WM_PID=$!
wait_for 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' || fail "openbox did not start"
for state in started stopped; do
  launch "$BUILD"
  wait_window 60
  if [ $state = started ]; then key i; wait_log_count 1034 1 || fail "close box/$state: no start"; fi
  wmctrl -c Brovelta
  wait_exit
  want=$([ $state = started ] && echo 1 || echo 0)
  [ "$CODE" = 0 ] && [ "$(log_count 1035)" = "$want" ] || fail "close box/$state: exit $CODE, $(log_count 1035) disconnects"
done
RUN=$(mktemp -d "$WORK/run.XXXX") STATE=$RUN
cp "$BUILD/Brovelta.exe" "$BUILD/stand-in/avicap32.dll" "$RUN/"
(cd "$RUN" && "$WINELOADER" start /max /wait Brovelta.exe >/dev/null 2>&1; echo $? >"$RUN/exit") &
wait_window 60
wait_for 10 bash -c "xprop -id $WID _NET_WM_STATE | grep -q MAXIMIZED_HORZ" || fail "start /max: not maximised ($(xprop -id "$WID" _NET_WM_STATE))"
key e
wait_exit
kill "$WM_PID" 2>/dev/null || true
ok "close box ends it like the other ways; started maximised, the window comes up maximised"

# --- a screen of 120 dots per inch: the font follows it, and the layout
# follows the font's new text height (the client area with it)
"$WINELOADER" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
"$WINESERVER" -k 2>/dev/null || true
launch "$BUILD"
wait_window 60
read -r w h < <(xwininfo -id "$WID" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
key e
wait_exit
"$WINELOADER" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
"$WINESERVER" -k 2>/dev/null || true
[ "$w" -gt 379 ] && [ "$h" -gt 399 ] || fail "at 120 dpi the client area stayed $w x $h"
# Both sides scaled by the same text height over 13, each rounded.
awk -v w="$w" -v h="$h" 'BEGIN { for (t = 14; t <= 26; t++) if (int(379 * t / 13 + 0.5) == w && int(399 * t / 13 + 0.5) == h) exit 0; exit 1 }' ||
  fail "at 120 dpi $w x $h is not 379 x 399 scaled by one text height over 13"
ok "at 120 dpi the window is laid out again: $w x $h"

# --- without avicap32.dll the loader refuses to start the program
export WINEDEBUG=err+module
launch "$BUILD" no
wait_exit 60
export WINEDEBUG=-all
[ "$CODE" != 0 ] || fail "the program started without avicap32.dll"
grep -qi 'avicap32' "$RUN/stderr" || fail "the loader did not name the missing library: $(head -c 300 "$RUN/stderr")"
[ -z "$(main_window)" ] || fail "a window showed without avicap32.dll"
ok "without avicap32.dll the loader refuses to start it (exit $CODE): $(grep -i -m1 avicap32 "$RUN/stderr")"
