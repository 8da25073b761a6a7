# Helpers to run Brovelta under a private X server and drive it with real
# input. Sourced by scripts/run.sh (the demo) and by the end-to-end tests.
# The server picks its own display number (-displayfd): never a fixed one.

x_start() {  # [with-wm]
  X_DIR=$(mktemp -d /tmp/brovelta-x.XXXXXX)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$X_DIR/display" \
    >"$X_DIR/xvfb.log" 2>&1 &
  X_PID=$!
  for _ in $(seq 100); do
    [ -s "$X_DIR/display" ] && break
    sleep 0.1
  done
  [ -s "$X_DIR/display" ] || { echo "Xvfb did not start" >&2; cat "$X_DIR/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$X_DIR/display")"
  unset WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=xcb
  if [ "${1:-}" = "with-wm" ]; then
    openbox --sm-disable >"$X_DIR/wm.log" 2>&1 &
    X_WM_PID=$!
    for _ in $(seq 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
      sleep 0.1
    done
  fi
}

x_stop() {
  local pid
  for pid in "${APP_PID:-}" "${X_WM_PID:-}" "${X_PID:-}"; do
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "${X_DIR:-/nonexistent}"
  X_PID= X_WM_PID= APP_PID=
}

# app_start BINARY: starts it and waits for its window; sets APP_PID, APP_WID.
app_start() {
  "$1" >"$X_DIR/app.out" 2>"$X_DIR/app.err" &
  APP_PID=$!
  APP_WID=""
  local i w
  for i in $(seq 200); do
    # The main window: class "brovelta", title "Brovelta" (dialogs share
    # the class, the client leader shares the title).
    for w in $(xdotool search --classname '^brovelta$' 2>/dev/null); do
      [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Brovelta ] || continue
      if xwininfo -id "$w" 2>/dev/null | grep -q IsViewable; then
        APP_WID=$w
      elif [ $((i % 30)) = 0 ]; then
        # Openbox now and then leaves a window that asked to be mapped while
        # it was starting unmapped; asking again is what gets it managed.
        xdotool windowmap "$w" 2>/dev/null || true
      fi
    done
    [ -n "$APP_WID" ] && break
    sleep 0.1
  done
  [ -n "$APP_WID" ] || { echo "no Brovelta window" >&2; cat "$X_DIR/app.err" >&2; return 1; }
  xdotool windowactivate --sync "$APP_WID" 2>/dev/null || xdotool windowfocus --sync "$APP_WID"
  sleep 0.3
}

# app_wait_exit [seconds]: waits for the program to end; sets APP_RC to its
# exit code, or to "running" when it did not end in time.
app_wait_exit() {
  local limit=$(( ${1:-10} * 10 ))
  APP_RC=running
  for _ in $(seq "$limit"); do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      APP_RC=0
      wait "$APP_PID" || APP_RC=$?
      APP_PID=
      return 0
    fi
    sleep 0.1
  done
}

# Places of the window's controls in its client area: left top width height.
declare -A CONTROL=(
  [bIniciarCamara]="13 8 90 25"    [bCapturarFrame]="106 8 95 25"
  [bDetener]="204 8 79 25"         [bCerrar]="325 8 40 25"
  [pImagen]="12 35 353 289"        [bGuardarImagen]="13 327 138 25"
  [bGuardarVideo]="227 327 138 25" [StaticText1]="12 362 353 26"
)

click() {  # control-name [button]
  read -r l t w h <<<"${CONTROL[$1]}"
  xdotool mousemove --window "$APP_WID" $((l + w / 2)) $((t + h / 2)) click "${2:-1}"
}

key() { xdotool key --clearmodifiers "$@"; }

shot() {  # path.png
  import -window root "$1"
}

# The modal save dialog of the window: waits for it, types a path, confirms.
save_as() {  # path
  local dlg=""
  for _ in $(seq 150); do   # a burst still running delays the dialog
    dlg=$(xdotool search --onlyvisible --pid "$APP_PID" --name '.' 2>/dev/null |
          grep -v "^$APP_WID$" | tail -n1 || true)
    [ -n "$dlg" ] && break
    sleep 0.1
  done
  [ -n "$dlg" ] || { echo "no save dialog" >&2; return 1; }
  xdotool windowactivate --sync "$dlg" 2>/dev/null || xdotool windowfocus --sync "$dlg"
  sleep 0.3
  xdotool key ctrl+a
  if LC_ALL=C grep -q '[^ -~]' <<<"$1"; then
    # xdotool types characters outside the keymap by remapping a key on the
    # fly, and loses some when the client reads the map late: paste instead.
    printf %s "$1" | xclip -selection clipboard -loops 1 &
    local clip=$!
    sleep 0.2
    xdotool key ctrl+v
    sleep 0.3
    kill "$clip" 2>/dev/null || true
  else
    xdotool type --delay 15 "$1"
  fi
  xdotool key Return
  sleep 0.3
}

# The frame counter the test-pattern camera paints: 24 blocks of 16x16
# along the top-left edge, most significant bit first, white = 1.
bmp_counter() {  # file.bmp
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
off, = struct.unpack_from('<I', data, 10)
w, h, _, bpp = struct.unpack_from('<iiHH', data, 18)
stride = (w * 3 + 3) & ~3
def px(x, y):  # top-down y in a bottom-up file
    row = (h - 1 - y) if h > 0 else y
    b, g, r = data[off + row * stride + x * 3: off + row * stride + x * 3 + 3]
    return (b + g + r) / 3
n = 0
for i in range(24):
    mean = sum(px(16 * i + dx, dy) for dx in range(16) for dy in range(16)) / 256
    n = (n << 1) | (1 if mean >= 128 else 0)
print(n)
PY
}
