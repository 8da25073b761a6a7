#!/usr/bin/env bash
# Every way of closing ends the program with exit code 0, started or not,
# during a burst, and during a recording, which is finished first; so does
# the main window destroyed by another program. One way in one state:
#   e2e_closing.sh BROVELTA WAY STATE
#   WAY: button letter escape alt-f4 close-box destroy
#   STATE: stopped started burst recording (not with button, letter, escape:
#   during a recording a click or a key stops the recording and goes no
#   further)
source "$(dirname "$0")/common.sh"
way=$2 state=$3
case $way:$state in
  button:recording | letter:recording | escape:recording) fail "$way does not close while recording" ;;
  button:* | letter:* | escape:* | alt-f4:* | close-box:* | destroy:*) ;;
  *) fail "no way $way" ;;
esac
case $state in stopped | started | burst | recording) ;; *) fail "no state $state" ;; esac
app_start "$BIN" || fail "no window ($way, $state)"
case $state in
  started) click bIniciarCamara; sleep 0.5 ;;
  burst) click bIniciarCamara; sleep 0.5; click bCapturarFrame; sleep 0.3 ;;
  recording)
    click bIniciarCamara; sleep 0.5
    click bGuardarVideo
    save_as "$OUT/$way.avi"
    sleep 1.5
    ;;
esac
case $way in
  button) click bCerrar ;;
  letter) key E ;;
  escape) key Escape ;;
  alt-f4) key alt+F4 ;;
  close-box) wmctrl -i -c "$APP_WID" ;;
  destroy) xdotool windowclose "$APP_WID" ;;
esac
app_wait_exit 10; rc=$APP_RC
[ "$rc" = 0 ] || fail "closing by $way while $state: $rc"
grep -qi "error\|sanitizer" "$X_DIR/app.err" && fail "closing by $way while $state printed errors"
if [ "$state" = recording ]; then
  expect_finished_avi "$OUT/$way.avi" "closing by $way while recording"
fi
echo "PASS: closing by $way while $state"
