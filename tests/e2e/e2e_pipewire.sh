#!/usr/bin/env bash
# A PipeWire camera end to end, in a session the test starts: with no V4L2
# camera it is driver 0; the saved frame is the last of a 101-frame burst;
# a recording is cut short by the camera going away and the file is still
# whole.
#   e2e_pipewire.sh BROVELTA CAMERA_SOURCE
source "$(dirname "$0")/common.sh"
source "$here/../pipewire/session.sh"
SOURCE=$2
trap 'rc=$?; pw_session_stop; x_stop; rm -rf "$OUT"; exit $rc' EXIT
pw_session_start || { rc=$?; [ "$rc" = 77 ] && exit 77; fail "no PipeWire session"; }
pw_camera_start "$SOURCE" brovelta-e2e-cam || fail "no camera node"
# A machine with a V4L2 camera lists that one first: name the driver then.
if compgen -G '/dev/video*' >/dev/null; then export BROVELTA_CAMERA=pipewire; else unset BROVELTA_CAMERA; fi
app_start "$BIN"

started=$(date +%s.%N)
click bIniciarCamara; sleep 1
click bCapturarFrame
click bGuardarImagen
save_as "$OUT/pw.bmp"
saved=$(date +%s.%N)
wait_file "$OUT/pw.bmp" 500 || fail "no bitmap written"
# Unlike the test pattern, a PipeWire camera runs on its own clock from the
# connect on, so the burst starts at whatever frame is current: the 101st
# grab holds a frame at least 101 and no later than the camera has made.
n=$(bmp_counter "$OUT/pw.bmp")
made=$(python3 -c "print(int(30 * ($saved - $started)) + 2)")
[ "$n" -ge 101 ] && [ "$n" -le "$made" ] || fail "the saved frame is $n: not the end of a 101-frame burst (camera made at most $made)"

click bGuardarVideo
save_as "$OUT/pw.avi"
sleep 2
kill -9 "$PW_CAM_PID"
wait "$PW_CAM_PID" 2>/dev/null || true
PW_CAM_PID=
sleep 2
running || fail "the program ended with its camera"
grep -q "recording stopped: camera lost" "$X_DIR/app.err" || fail "the recording did not see the camera go"
# The program reports the recording it could not finish in its error box.
box=$(xdotool search --onlyvisible --pid "$APP_PID" --name '^Error$' 2>/dev/null | grep -v "^$APP_WID$" | head -n1 || true)
[ -n "$box" ] || fail "no error box for the recording cut short"
xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
sleep 0.3
key Return
box_shown() { xwininfo -id "$box" 2>/dev/null | grep -c IsViewable >/dev/null; }
for _ in $(seq 30); do box_shown || break; sleep 0.1; done
! box_shown || fail "the error box did not close"
errors=$(ffmpeg -nostdin -v error -i "$OUT/pw.avi" -f null - 2>&1)
[ -z "$errors" ] || fail "ffmpeg: $errors"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$OUT/pw.avi")
[ "$frames" -ge 30 ] || fail "only $frames frames in 2 s of recording"

click bCerrar
app_wait_exit 10; rc=$APP_RC
[ "$rc" = 0 ] || fail "exit code $rc"
echo "PASS: PipeWire camera (frame $n saved, $frames frames recorded before it went)"
