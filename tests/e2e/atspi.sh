# What assistive technology reads, for tests run inside dbus-run-session:
# an AT-SPI bus of the test's own (its pid in ATSPI_BUS, for the test's exit
# trap) and a reader of the program's accessible tree. Sourced after
# common.sh.
[ -x /usr/libexec/at-spi-bus-launcher ] && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
  { echo "SKIP: AT-SPI not installed"; exit 77; }
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
ATSPI_BUS=$!
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# In the tree's order: `buttons`, each push button as "caption=1" (enabled)
# or "caption=0"; `descriptions`, the description of every other object
# that has one (the capture window's status line).
accessible() {  # buttons | descriptions
  /usr/bin/python3 - "$1" <<'PY'
import sys
import pyatspi
what = sys.argv[1]
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.name != "Brovelta":
        continue
    def walk(node):
        for child in node:
            if child is None:
                continue
            button = child.getRoleName() == "push button"
            if what == "buttons" and button:
                enabled = child.getState().contains(pyatspi.STATE_ENABLED)
                print(f"{child.name}={int(enabled)}")
            elif what == "descriptions" and not button and child.description:
                print(child.description)
            walk(child)
    walk(app)
PY
}
