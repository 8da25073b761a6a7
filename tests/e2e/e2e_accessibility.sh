#!/usr/bin/env bash
# What assistive technology reads over AT-SPI: every button by its caption,
# and whether it is enabled, following the camera's state. Run inside
# dbus-run-session.
source "$(dirname "$0")/common.sh"
[ -x /usr/libexec/at-spi-bus-launcher ] && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
  { echo "SKIP: AT-SPI not installed"; exit 77; }
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
trap 'rc=$?; kill $bus 2>/dev/null; x_stop; rm -rf "$OUT"; exit $rc' EXIT
sleep 1
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
app_start "$BIN"

buttons() {  # prints "caption=1|0" for each push button, in the tree's order
  /usr/bin/python3 - <<'PY'
import pyatspi
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.name != "Brovelta":
        continue
    def walk(node):
        for child in node:
            if child is None:
                continue
            if child.getRoleName() == "push button":
                enabled = child.getState().contains(pyatspi.STATE_ENABLED)
                print(f"{child.name}={int(enabled)}")
            walk(child)
    walk(app)
PY
}

stopped=$'Iniciar cámara=1\nGuardar imagen actual=0\nGuardar video=0\nDetener=0\nCapturar frame=0\nCerrar=1'
started=$'Iniciar cámara=0\nGuardar imagen actual=1\nGuardar video=1\nDetener=1\nCapturar frame=1\nCerrar=1'
seen=$(buttons)
[ "$seen" = "$stopped" ] || fail "at start-up AT-SPI reads:"$'\n'"$seen"
key i; sleep 1
seen=$(buttons)
[ "$seen" = "$started" ] || fail "after the start AT-SPI reads:"$'\n'"$seen"
key e
app_wait_exit 10
[ "$APP_RC" = 0 ] || fail "exit code $APP_RC"
echo "PASS: accessibility"
