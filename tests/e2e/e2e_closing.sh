#!/usr/bin/env bash
# Every way of closing ends the program with exit code 0, started or not,
# during a burst, and during a recording, which is finished first; so does
# the main window destroyed by another program.
source "$(dirname "$0")/common.sh"
for way in button letter escape alt-f4 close-box destroy; do
  for state in stopped started burst recording; do
    case $way:$state in
      # During a recording a click or a key stops the recording and goes
      # no further.
      button:recording | letter:recording | escape:recording) continue ;;
    esac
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
    [ "$state" = recording ] && expect_finished_avi "$OUT/$way.avi" "closing by $way while recording"
  done
done
echo "PASS: closing"
