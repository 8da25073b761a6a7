#!/usr/bin/env bash
# The long recording: 30 minutes at 720p with sound, the test pattern's
# delivered rate changing every three minutes (30, 15, 30, 10, 30, 20, then
# 30 on), a private sound server clicking every whole second. Prints what
# bench_sound prints: flash-to-click offsets (median, worst), frames
# missing, resident memory a minute in and at the end. Not part of CI.
#   bench/audio/long_run.sh [build dir] [seconds]
# The writer module is opened when the program starts, so the build may go
# on meanwhile.
set -euo pipefail
build="${1:-build}"
seconds="${2:-1800}"
# No display needed: the capture window paints offscreen.
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
echo "== $(date -u '+%F %T') UTC: ${seconds} s; load: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
"$build/bench/audio/bench_sound" "$seconds" \
  "test:size=1280x720,fps=30,flash,deliver=30:15:30:10:30:20:30,hold=180" 1 sound
echo "== $(date -u '+%F %T') UTC: done; load: $(cut -d' ' -f1-3 /proc/loadavg)"
