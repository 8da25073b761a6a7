#!/usr/bin/env bash
# Every way of closing ends the program with exit code 0, started or not.
source "$(dirname "$0")/common.sh"
for way in button letter escape alt-f4 close-box; do
  for state in stopped started; do
    app_start "$BIN" || fail "no window ($way, $state)"
    if [ "$state" = started ]; then click bIniciarCamara; sleep 0.5; fi
    case $way in
      button) click bCerrar ;;
      letter) key E ;;
      escape) key Escape ;;
      alt-f4) key alt+F4 ;;
      close-box) wmctrl -i -c "$APP_WID" ;;
    esac
    app_wait_exit 10; rc=$APP_RC
    [ "$rc" = 0 ] || fail "closing by $way while $state: $rc"
    grep -qi "error\|sanitizer" "$X_DIR/app.err" && fail "closing by $way while $state printed errors"
  done
done
echo "PASS: closing"
