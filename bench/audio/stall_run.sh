#!/usr/bin/env bash
# A recording while the sound server is held up now and then, as a busy
# machine holds one up: bench_sound's own private server is stopped for
# STALL seconds every EVERY seconds (what its pipe source heard meanwhile is
# lost), the camera's delivered rate changing every minute. Prints what
# bench_sound prints: flash-to-click offsets, frames missing, memory. Not
# part of CI.
#   bench/audio/stall_run.sh [build dir] [seconds] [stall s] [every s]
# A click the feeder wrote just before a stall waits in its pipe (up to
# 42 ms of sound) and is stamped by the server when read after the stall;
# a microphone's server knows how long its samples waited, a pipe cannot.
set -euo pipefail
build="${1:-build}"
seconds="${2:-600}"
stall="${3:-0.2}"
every="${4:-20}"
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
echo "== $(date -u '+%F %T') UTC: ${seconds} s, server held up ${stall} s every ${every} s; load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/audio/bench_sound" "$seconds" \
  "test:size=1280x720,fps=30,flash,deliver=30:15:30:10:30:20:30,hold=60" 1 sound &
bench=$!
(
  sleep 5
  while kill -0 "$bench" 2>/dev/null; do
    server=$(pgrep -P "$bench" -x pulseaudio || true)
    if [ -n "$server" ]; then
      kill -STOP "$server"
      sleep "$stall"
      kill -CONT "$server"
      echo "  server held up at $(date -u +%T)"
    fi
    sleep "$every"
  done
) &
staller=$!
wait "$bench"
kill "$staller" 2>/dev/null || true
echo "== $(date -u '+%F %T') UTC: done"
