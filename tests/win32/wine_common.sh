# Shared by the Wine tests: a private Xvfb, a Wine prefix, the exe started
# in a folder of its own beside the stand-in avicap32.dll, and helpers that
# wait on conditions rather than sleeping a fixed time.
set -euo pipefail

WORK=$(mktemp -d /tmp/brovelta-wine.XXXXXX)
XVFB_PID=""
APP_PID=""
STEP_TIMEOUT=${STEP_TIMEOUT:-20}

cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  if [ -n "${WINEPREFIX:-}" ] && [ -n "${WINESERVER:-}" ]; then "$WINESERVER" -k 2>/dev/null || true; fi
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  if [ -n "${KEEP_WORK:-}" ]; then echo "# kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

fail() {
  echo "not ok - $*"
  [ -n "${RUN:-}" ] && [ -f "$RUN/avicap32.log" ] && sed 's/^/#   log: /' "$RUN/avicap32.log" | tail -n 20
  [ -n "${DISPLAY:-}" ] && import -window root "$WORK/failure.png" 2>/dev/null && echo "# screenshot: $WORK/failure.png" && KEEP_WORK=1
  exit 1
}
ok() { echo "ok - $*"; }

# wait_for TIMEOUT_SECONDS COMMAND...: until the command succeeds.
wait_for() {
  local timeout=$1
  shift
  local end=$((SECONDS + timeout))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

start_xvfb() {
  local fifo="$WORK/display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  XVFB_PID=$!
  local d
  read -r d <"$fifo"
  export DISPLAY=":$d"
}

# start_wine LOADER: a fresh prefix booted with that loader.
start_wine() {
  export WINELOADER=$1
  export WINEPREFIX="$WORK/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;avicap32=n"
  if [ "$(basename "$WINELOADER")" = wine64 ]; then export WINESERVER=/usr/lib/wine/wineserver64
  else export WINESERVER=/usr/lib/wine/wineserver; fi
  "$WINELOADER" wineboot -i >/dev/null 2>&1 || fail "wineboot with $WINELOADER"
}

# launch BUILD_DIR [with_dll]: the exe in a new folder $RUN.
launch() {
  local build=$1 dll=${2:-yes}
  RUN=$(mktemp -d "$WORK/run.XXXX")
  cp "$build/Brovelta.exe" "$RUN/"
  [ "$dll" = yes ] && cp "$build/stand-in/avicap32.dll" "$RUN/"
  launch_in "$RUN" "$RUN"
}

# launch_in FOLDER STATE: the Brovelta.exe there, started in that folder
# ($RUN, where the stand-in's log goes); its output and exit code in STATE.
launch_in() {
  RUN=$1 STATE=$2
  (
    code=0
    cd "$RUN" && "$WINELOADER" ./Brovelta.exe >"$STATE/stdout" 2>"$STATE/stderr" || code=$?
    echo $code >"$STATE/exit"
  ) &
  APP_PID=$!
}

main_window() { xdotool search --onlyvisible --name '^Brovelta$' | head -n 1; }

# The window, or the program's end with its exit code, whichever comes first.
window_or_end() { main_window | grep -q . || { [ -n "${STATE:-}" ] && [ -f "$STATE/exit" ]; }; }
wait_window() {
  wait_for "${1:-$STEP_TIMEOUT}" window_or_end || fail "the main window did not show"
  [ -n "$(main_window)" ] || fail "the program ended with code $(cat "$STATE/exit") before its window showed"
  WID=$(main_window)
}

focus_main() { xdotool windowfocus --sync "$WID" 2>/dev/null || true; sleep 0.3; }
key() { focus_main; xdotool key "$@"; }

# Lines of the stand-in's log matching a message number, e.g. 1084.
log_count() {
  if [ -f "$RUN/avicap32.log" ]; then grep -c " $1 " "$RUN/avicap32.log" || true; else echo 0; fi
}
wait_log_count() { wait_for "${3:-$STEP_TIMEOUT}" bash -c "[ \"\$(grep -c ' $1 ' '$RUN/avicap32.log' 2>/dev/null)\" -ge $2 ]"; }

# Sets CODE to the program's exit code.
wait_exit() {
  wait_for "${1:-$STEP_TIMEOUT}" test -f "$STATE/exit" || fail "the program did not end"
  APP_PID=""
  CODE=$(cat "$STATE/exit")
}

dialog() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }

# save_as NAME: types NAME into the open save dialog and accepts it.
save_as() {
  wait_for "$STEP_TIMEOUT" dialog "Save As" || fail "no save dialog"
  local d
  d=$(dialog "Save As")
  xdotool windowfocus --sync "$d"
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 15 "$1"
  xdotool key Return
}

winpath() { echo "Z:${1//\//\\}"; }

# The counter of frame n: 24 blocks of 16 x 16 along the top-left edge.
bmp_counter() {
  convert "$1" -crop 384x1+0+8 +repage -depth 8 txt:- | awk -F'[ ,:]+' '
    NR > 1 && $1 % 16 == 8 { v = v * 2 + ($0 ~ /#FFFFFF/ ? 1 : 0) } END { print v }'
}

# A tip on screen: Wine maps the tool-tip window as a small unnamed window.
tip_shown() {
  xwininfo -root -children | grep '(has no name): ("brovelta.exe"' | grep -vq ' 1x1+'
}
hover() { xdotool mousemove --window "$WID" "$1" "$2"; sleep 0.1; xdotool mousemove --window "$WID" $(($1 + 2)) $(($2 + 1)); }
