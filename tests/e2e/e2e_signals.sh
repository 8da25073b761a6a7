#!/usr/bin/env bash
# The session ends under the program (logout, shutdown, kill, a closed
# terminal): a recording under way is finished first, then the program dies
# of the signal it was sent, without waiting for anyone.
source "$(dirname "$0")/common.sh"
for sig in TERM HUP; do
  for state in started recording; do
    app_start "$BIN" || fail "no window ($sig, $state)"
    click bIniciarCamara; sleep 0.5
    if [ "$state" = recording ]; then
      click bGuardarVideo
      save_as "$OUT/$sig.avi"
      sleep 2
    fi
    kill -s "$sig" "$APP_PID"
    app_wait_exit 10; rc=$APP_RC
    [ "$rc" = $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig while $state: exit status $rc"
    grep -qi "error\|sanitizer" "$X_DIR/app.err" && fail "SIG$sig while $state printed errors"
    [ "$state" = recording ] && expect_finished_avi "$OUT/$sig.avi" "SIG$sig while recording"
  done
done
echo "PASS: signals"
