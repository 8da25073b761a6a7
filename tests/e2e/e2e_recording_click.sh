#!/usr/bin/env bash
# A mouse click ends a recording and goes no further: the button under the
# pointer is not pressed by it.
source "$(dirname "$0")/common.sh"
app_start "$BIN"
click bIniciarCamara; sleep 0.5
click bGuardarVideo
save_as "$OUT/clic.avi"
sleep 2
click bDetener                    # this click stops the recording only
sleep 1
[ -z "$(other_windows)" ] || fail "a window is open after the recording"
# Still started: the stop button was not pressed by the click that ended it,
# so a burst and a save still work.
key c
key g
save_as "$OUT/despues.bmp"
wait_file "$OUT/despues.bmp" 500 || fail "the click that stopped the recording also stopped the camera"
errors=$(ffmpeg -nostdin -v error -i "$OUT/clic.avi" -f null - 2>&1)
[ -z "$errors" ] || fail "ffmpeg: $errors"
key e
app_wait_exit 10; rc=$APP_RC
[ "$rc" = 0 ] || fail "exit code $rc"
echo "PASS: recording stopped by a click"
