#!/usr/bin/env bash
# Start-up to window shown, Brovelta against minimal Qt 6 widget programs
# (an empty window, and one with a text button), on a private Xvfb without a
# window manager.   bench/capture/run_startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
source scripts/xsession.sh
trap x_stop EXIT
x_start
for yardstick in minimal_qt_text; do
  BROVELTA_CAMERA=test "$build/bench/capture/bench_startup" "${2:-21}" "$PWD/$build/brovelta" \
    "$PWD/$build/bench/capture/$yardstick"
done
