#!/usr/bin/env bash
# Start-up to window shown, Brovelta against a minimal Qt 6 widget program,
# on a private Xvfb without a window manager.
#   bench/capture/run_startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
source scripts/xsession.sh
trap x_stop EXIT
x_start
BROVELTA_CAMERA=test "$build/bench/capture/bench_startup" "${2:-21}" "$PWD/$build/brovelta" "$PWD/$build/bench/capture/minimal_qt"
