# A PipeWire session of the test's own: a private session bus, pipewire and
# wireplumber, all children of the test, under a private XDG_RUNTIME_DIR so
# nothing of the user's session is seen or touched. Sourced by the PipeWire
# tests; run alone it runs its arguments inside a session:
#   bash tests/pipewire/session.sh COMMAND [ARGS...]

pw_session_start() {
  local tool
  for tool in dbus-daemon pipewire wireplumber pw-cli; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; return 77; }
  done
  PW_DIR=$(mktemp -d /tmp/brovelta-pw.XXXXXX)
  mkdir -m 700 "$PW_DIR/run" "$PW_DIR/config" "$PW_DIR/state" "$PW_DIR/data"
  export XDG_RUNTIME_DIR=$PW_DIR/run XDG_CONFIG_HOME=$PW_DIR/config
  export XDG_STATE_HOME=$PW_DIR/state XDG_DATA_HOME=$PW_DIR/data
  unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_SERVER
  dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile \
    --print-address=3 3>"$PW_DIR/bus" >"$PW_DIR/dbus.log" 2>&1 &
  PW_DBUS_PID=$!
  pw_wait 50 test -s "$PW_DIR/bus" || { pw_fail "dbus-daemon did not start" dbus; return 1; }
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$PW_DIR/bus")
  pipewire >"$PW_DIR/pipewire.log" 2>&1 &
  PW_PID=$!
  pw_wait 50 test -S "$XDG_RUNTIME_DIR/pipewire-0" || { pw_fail "pipewire did not start" pipewire; return 1; }
  wireplumber >"$PW_DIR/wireplumber.log" 2>&1 &
  PW_WP_PID=$!
  pw_wait 100 pw_has Client wireplumber || { pw_fail "wireplumber did not start" wireplumber; return 1; }
}

# pw_camera_start BINARY NODE_NAME [WxH] [FPS]: a camera node; sets PW_CAM_PID.
pw_camera_start() {
  local bin=$1 name=$2
  shift 2
  "$bin" "$name" "$@" >"$PW_DIR/camera-$name.log" 2>&1 &
  PW_CAM_PID=$!
  pw_wait 50 pw_has Node "$name" || { pw_fail "camera node $name did not appear" "camera-$name"; return 1; }
}

# pw_pulse_start: PipeWire's pulse server on the session, as desktops run
# it; exports PULSE_SERVER for it and sets PW_PULSE_PID.
pw_pulse_start() {
  command -v pipewire-pulse >/dev/null || { echo "SKIP: pipewire-pulse missing"; return 77; }
  command -v pactl >/dev/null || { echo "SKIP: pactl missing"; return 77; }
  pipewire-pulse >"$PW_DIR/pipewire-pulse.log" 2>&1 &
  PW_PULSE_PID=$!
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  pw_wait 100 pw_pulse_answers || { pw_fail "pipewire-pulse did not answer" pipewire-pulse; return 1; }
}

# pw_clicks_start BINARY NODE_NAME [RATE]: the click microphone node; sets
# PW_CLICK_PID.
pw_clicks_start() {
  local bin=$1 name=$2
  shift 2
  "$bin" "$name" "$@" >"$PW_DIR/clicks-$name.log" 2>&1 &
  PW_CLICK_PID=$!
  pw_wait 50 pw_has Node "$name" || { pw_fail "click node $name did not appear" "clicks-$name"; return 1; }
}

pw_session_stop() {
  local pid
  for pid in ${PW_FEEDER_PID:-} ${PW_CLICK_PID:-} ${PW_PULSE_PID:-} ${PW_CAM_PID:-} ${PW_WP_PID:-} ${PW_PID:-} \
    ${PW_DBUS_PID:-}; do
    kill -CONT "$pid" 2>/dev/null || true  # a process held up must hear the request to end
    kill "$pid" 2>/dev/null || true
  done
  for pid in ${PW_FEEDER_PID:-} ${PW_CLICK_PID:-} ${PW_PULSE_PID:-} ${PW_CAM_PID:-} ${PW_WP_PID:-} ${PW_PID:-} \
    ${PW_DBUS_PID:-}; do
    wait "$pid" 2>/dev/null || true
  done
  PW_FEEDER_PID= PW_CLICK_PID= PW_PULSE_PID= PW_CAM_PID= PW_WP_PID= PW_PID= PW_DBUS_PID=
  [ -z "${PW_DIR:-}" ] || rm -rf "$PW_DIR"
}

pw_wait() {  # tenths-of-a-second COMMAND...: until COMMAND succeeds
  local n=$1
  shift
  for _ in $(seq "$n"); do
    "$@" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

pw_has() {  # Node|Client NAME: an object of that kind whose name mentions NAME
  pw-cli ls "$1" 2>/dev/null | grep -qi "name = \"$2"
}

pw_pulse_answers() { pactl info 2>/dev/null | grep -q "Server Name"; }

pw_fail() {  # message log-name
  echo "$1" >&2
  sed 's/^/  /' "$PW_DIR/$2.log" >&2 2>/dev/null || true
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  trap pw_session_stop EXIT
  pw_session_start || exit $?
  "$@"
fi
