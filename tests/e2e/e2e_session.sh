#!/usr/bin/env bash
# One typical session by real mouse input: start, burst, save an image,
# record, stop, close.
source "$(dirname "$0")/common.sh"
app_start "$BIN"

read -r w h < <(xwininfo -id "$APP_WID" | awk '/Width:/{w=$2}/Height:/{h=$2}END{print w, h}')
[ "$w" = 379 ] && [ "$h" = 399 ] || fail "client area is ${w}x${h}, not 379x399"

click bIniciarCamara; sleep 1
click bCapturarFrame
click bGuardarImagen
save_as "$OUT/imagen ñ á.bmp"
wait_file "$OUT/imagen ñ á.bmp" 500 || fail "no bitmap written"
n=$(bmp_counter "$OUT/imagen ñ á.bmp")
[ "$n" = 101 ] || fail "the saved frame is $n, not the 101st of the burst"

click bGuardarVideo
save_as "$OUT/video"          # no extension: the dialog adds .avi
sleep 2.5
key Escape
sleep 1
running || fail "the Esc that stopped the recording also closed the window"
[ -f "$OUT/video.avi" ] || fail "no video.avi"
errors=$(ffmpeg -nostdin -v error -i "$OUT/video.avi" -f null - 2>&1)
[ -z "$errors" ] || fail "ffmpeg: $errors"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$OUT/video.avi")
[ "$frames" -ge 30 ] || fail "only $frames frames in 2.5 s of recording"

click bDetener; sleep 0.3
click bGuardarImagen; sleep 1     # disabled now: nothing opens
[ -z "$(other_windows)" ] || fail "a disabled save button opened a window"
click bCerrar
app_wait_exit 10; rc=$APP_RC
[ "$rc" = 0 ] || fail "exit code $rc"
echo "PASS: session (frame $n saved, $frames frames recorded)"
