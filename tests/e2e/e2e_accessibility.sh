#!/usr/bin/env bash
# What assistive technology reads over AT-SPI: every button by its caption,
# and whether it is enabled, following the camera's state. Run inside
# dbus-run-session.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/atspi.sh"
trap 'rc=$?; kill $ATSPI_BUS 2>/dev/null; x_stop; rm -rf "$OUT"; exit $rc' EXIT
sleep 1
app_start "$BIN"

stopped=$'Iniciar cámara=1\nGuardar imagen actual=0\nGuardar video=0\nDetener=0\nCapturar frame=0\nCerrar=1'
started=$'Iniciar cámara=0\nGuardar imagen actual=1\nGuardar video=1\nDetener=1\nCapturar frame=1\nCerrar=1'
seen=$(accessible buttons)
[ "$seen" = "$stopped" ] || fail "at start-up AT-SPI reads:"$'\n'"$seen"
key i; sleep 1
seen=$(accessible buttons)
[ "$seen" = "$started" ] || fail "after the start AT-SPI reads:"$'\n'"$seen"
key e
app_wait_exit 10
[ "$APP_RC" = 0 ] || fail "exit code $APP_RC"
echo "PASS: accessibility"
