# A PipeWire session with its pulse server for the sound tests, its default
# source "clicks" clicking on every whole second of CLOCK_MONOTONIC: either
# the click node, timed by the graph's clock, announcing a capture latency
# of a quantum and HEADROOM sample frames as a sound card's source does (or
# none), or pipewire-pulse's module-pipe-source fed by click_feeder, to
# compare. Prints one line of what a test needs, then runs until sent
# SIGTERM, when it ends the session:
#   PULSE_SERVER=... XDG_RUNTIME_DIR=... PULSE_PID=... GRAPH_PID=...
#   bash tests/pipewire/sound_session.sh node CLICK_SOURCE RATE [HEADROOM|none]
#   bash tests/pipewire/sound_session.sh pipe CLICK_FEEDER RATE [PERIOD_MS]
set -u
. "$(dirname "${BASH_SOURCE[0]}")/session.sh"
kind=$1 bin=$2 rate=$3 last=${4:-}
sleeper=
trap 'kill $sleeper 2>/dev/null; pw_session_stop; exit 0' TERM INT
trap pw_session_stop EXIT
pw_session_start || exit $?
pw_pulse_start || exit $?
if [ "$kind" = node ]; then
  headroom=()
  [ -z "$last" ] || [ "$last" = none ] || headroom=("$last")
  pw_clicks_start "$bin" clicks "$rate" "${headroom[@]}" || exit 1
else
  pactl load-module module-pipe-source source_name=clicks file="$PW_DIR/fifo" format=s16le rate="$rate" \
    channels=1 >/dev/null || { echo "module-pipe-source did not load" >&2; exit 1; }
  pw_wait 50 test -p "$PW_DIR/fifo" || { echo "no pipe at $PW_DIR/fifo" >&2; exit 1; }
  "$bin" "$PW_DIR/fifo" "$rate" "${last:-1}" >"$PW_DIR/feeder.log" 2>&1 &
  PW_FEEDER_PID=$!
fi
pactl set-default-source clicks
echo "PULSE_SERVER=$PULSE_SERVER XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR PULSE_PID=$PW_PULSE_PID GRAPH_PID=$PW_PID"
sleep infinity &
sleeper=$!
wait $sleeper
