#!/usr/bin/env bash
# The program keeps working while its package is removed or replaced under
# it: started, camera on, COMMAND run (e.g. apt-get purge), then a picture
# and a recording still work and it closes normally. The AVI writer is a
# module that is first loaded by that recording.
#   session_across.sh BIN COMMAND...
source "$(dirname "$0")/../e2e/common.sh"
shift
app_start "$BIN"
click bIniciarCamara; sleep 1
"$@" >"$OUT/command.log" 2>&1 || { cat "$OUT/command.log" >&2; fail "$*"; }
running || fail "the program ended while its package went"
click bCapturarFrame
click bGuardarImagen
save_as "$OUT/despues.bmp"
sleep 0.5
[ -f "$OUT/despues.bmp" ] || fail "no picture after: $*"
click bGuardarVideo
save_as "$OUT/despues.avi"
sleep 2
key Escape
sleep 1
expect_finished_avi "$OUT/despues.avi" "the recording after: $*"
click bCerrar
app_wait_exit 10; rc=$APP_RC
[ "$rc" = 0 ] || fail "exit code $rc"
echo "PASS: picture, recording and close after: $*"
