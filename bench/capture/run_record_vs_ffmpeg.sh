#!/usr/bin/env bash
# Recording against `ffmpeg -f v4l2 -input_format mjpeg ... -c copy`, both on
# the same USB webcam outside the process (tests/webcam, its frames encoded
# once and replayed), MJPEG at 30 fps. Brovelta records through its window,
# live picture shown, driven with real input on a private Xvfb. For each
# size and round: whole-process CPU over the recording span (see cpu_s) per
# frame the camera handed over in it, and the ratio; frames the camera
# had to drop (no buffer given back) and empty chunks; and the CPU of
# Brovelta's 101-grab burst per grabbed frame. Prints figures; never fails.
#   bench/capture/run_record_vs_ffmpeg.sh [build-dir] [seconds] [rounds] [WxH ...]
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
seconds=${2:-10}
rounds=${3:-2}
shift $(($# < 3 ? $# : 3))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(640x480 1280x720 1920x1080 3840x2160)
BIN=$(readlink -f "$build/brovelta")
LIB=$(readlink -f "$build/tests/webcam/libbrovelta_test_webcam.so")
for tool in Xvfb openbox xdotool ffmpeg ffprobe python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit 0; }
done
[ -x "$BIN" ] && [ -f "$LIB" ] || { echo "skipped: build $build/brovelta and brovelta_test_webcam first"; exit 0; }

source scripts/xsession.sh
WORK=$(mktemp -d /dev/shm/brovelta-vs-ffmpeg.XXXXXX)
FF_PID=
trap '[ -n "$FF_PID" ] && kill "$FF_PID" 2>/dev/null; x_stop; rm -rf "$WORK"' EXIT
x_start with-wm
mkdir "$WORK/dev"
CAM=$WORK/dev/video0
: >"$CAM"
# The camera replays this many frames: encoded once at STREAMON, before its
# first frame, so no reader pays for the encoding.
CACHE=30
TICK=$(getconf CLK_TCK)

# CPU the process has used so far, in seconds: its threads' time on a CPU
# in nanoseconds (schedstat), and utime+stime in clock ticks (stat), which
# is also what threads that have ended used but is 10 ms coarse: over 10 s
# of a lean reader that is several per cent.
cpu_s() {  # pid -> "schedstat stat"
  local ns=0 t
  for t in /proc/"$1"/task/*/schedstat; do
    read -r run _ <"$t" 2>/dev/null && ns=$((ns + run))
  done
  awk -v t="$TICK" -v ns="$ns" '{ sub(/^.*\) /, ""); printf "%.6f %.3f\n", ns / 1e9, ($12 + $13) / t }' "/proc/$1/stat"
}
# CLOCK_MONOTONIC, the camera log's clock, read without starting a process:
# the wall clock less its offset, taken once.
MONO_OFFSET=$(python3 -c 'import time; print(int((time.time() - time.monotonic()) * 1e6))')
monotonic_us() { echo $(( ${EPOCHREALTIME/./} - MONO_OFFSET )); }
wait_first_frame() {  # log: until the camera sent its first frame (its cache is made)
  for _ in $(seq 600); do
    grep -q '^frame 1 ' "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
# Frames the camera finished with no buffer queued, between two moments.
camera_drops() {  # log from-us to-us
  awk -v a="$2" -v b="$3" '$1 == "frame" && $3 >= a && $3 <= b && $4 == "dropped" { n++ } END { print n + 0 }' "$1"
}
# Video packets in a file: those with a picture, and empty ones.
packets() {  # file.avi -> "filled empty"
  ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" |
    awk '$1 > 0 { f++ } $1 == 0 { e++ } END { print f + 0, e + 0 }'
}
ms_per() { awk -v c="$1" -v n="$2" 'BEGIN { printf "%.3f", (n > 0 ? c * 1000 / n : 0) }'; }
# Frames the camera handed to its reader between two moments: the frames
# the CPU between them was spent on, whatever came before or after.
camera_sent() {  # log from-us to-us
  awk -v a="$2" -v b="$3" '$1 == "frame" && $3 >= a && $3 <= b && $4 == "queued" { n++ } END { print n + 0 }' "$1"
}

# One figure line: CPU over the span, the frames the camera handed over in
# it, CPU per frame; what the file holds and what was lost.
report() {  # name log "c0" "c1" t0 t1 file -> sets MS
  local cpu ticks sent filled empty
  cpu=$(awk -v a="${3% *}" -v b="${4% *}" 'BEGIN { printf "%.4f", b - a }')
  ticks=$(awk -v a="${3#* }" -v b="${4#* }" 'BEGIN { printf "%.2f", b - a }')
  sent=$(camera_sent "$2" "$5" "$6")
  read -r filled empty <<<"$(packets "$7")"
  MS=$(ms_per "$cpu" "$sent")
  printf '  %-14s: CPU %.3f s (stat %.2f s) in %.2f s, %d frames = %s ms/frame; file holds %d frames (%d empty chunks); camera drops %d\n' \
    "$1" "$cpu" "$ticks" "$(awk -v a="$5" -v b="$6" 'BEGIN { print (b - a) / 1e6 }')" "$sent" "$MS" "$filled" "$empty" \
    "$(camera_drops "$2" "$5" "$6")"
}

ffmpeg_round() {  # WxH log -> sets FF_MS
  local size=$1 log=$2 out=$WORK/ffmpeg.avi c0 c1 t0 t1
  rm -f "$out" "$log"
  FF_MS=0
  BROVELTA_TEST_WEBCAM="model=brio,path=$CAM,log=$log,cache=$CACHE" LD_PRELOAD="$LIB" \
    ffmpeg -nostdin -v quiet -f v4l2 -input_format mjpeg -video_size "$size" -framerate 30 \
    -i "$CAM" -c copy -y "$out" &
  FF_PID=$!
  wait_first_frame "$log" || { echo "  ffmpeg: no frame"; kill "$FF_PID"; FF_PID=; return; }
  c0=$(cpu_s "$FF_PID"); t0=$(monotonic_us)
  sleep "$seconds"
  c1=$(cpu_s "$FF_PID"); t1=$(monotonic_us)
  kill -TERM "$FF_PID"
  wait "$FF_PID" 2>/dev/null
  FF_PID=
  report "ffmpeg -c copy" "$log" "$c0" "$c1" "$t0" "$t1" "$out"
  FF_MS=$MS
}

app_end() {
  click bCerrar
  app_wait_exit 10
  [ "$APP_RC" = running ] && kill "$APP_PID" 2>/dev/null
  APP_PID=
}

brovelta_round() {  # WxH log -> sets BR_MS
  local size=$1 log=$2 out=$WORK/brovelta.avi c0 c1 t0 t1 b0 b1
  rm -f "$out" "$log"
  BR_MS=0
  {
    echo '#!/bin/sh'
    echo "export LD_PRELOAD='$LIB'"
    echo "export BROVELTA_TEST_WEBCAM='model=brio,path=$CAM,log=$log,cache=$CACHE'"
    echo "export BROVELTA_CAMERA='$CAM:size=$size,fps=30,format=mjpeg'"
    echo "export BROVELTA_AUDIO=none"
    echo "exec '$BIN'"
  } >"$WORK/brovelta"
  chmod +x "$WORK/brovelta"
  app_start "$WORK/brovelta" || return
  click bIniciarCamara
  wait_first_frame "$log" || { echo "  brovelta: no frame"; app_end; return; }
  sleep 1
  b0=$(cpu_s "$APP_PID")
  click bCapturarFrame
  sleep 4.5   # 101 frames at 30 fps, and the picture left to settle
  b1=$(cpu_s "$APP_PID")
  click bGuardarVideo
  save_as "$out" || { echo "  brovelta: no save dialog"; app_end; return; }
  [ -n "${SHOT:-}" ] && shot "$SHOT-$size-saved.png"
  c0=$(cpu_s "$APP_PID"); t0=$(monotonic_us)
  sleep "$seconds"
  c1=$(cpu_s "$APP_PID"); t1=$(monotonic_us)
  [ -n "${SHOT:-}" ] && shot "$SHOT-$size.png"
  key Escape
  sleep 1
  app_end
  report "brovelta" "$log" "$c0" "$c1" "$t0" "$t1" "$out"
  BR_MS=$MS
  printf '  brovelta burst: CPU %s ms per grabbed frame\n' \
    "$(ms_per "$(awk -v a="${b0% *}" -v b="${b1% *}" 'BEGIN { print b - a }')" 101)"
}

echo "recording for $seconds s per round, $rounds rounds, MJPEG 30 fps from the camera's cache of $CACHE frames"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in "${sizes[@]}"; do
  for round in $(seq "$rounds"); do
    echo "$size round $round"
    ffmpeg_round "$size" "$WORK/ffmpeg-camera.log"
    brovelta_round "$size" "$WORK/brovelta-camera.log"
    awk -v b="$BR_MS" -v f="$FF_MS" 'BEGIN { if (f > 0) printf "  ratio %.2fx\n", b / f }'
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
