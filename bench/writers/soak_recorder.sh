#!/bin/sh
# Resident memory of a long paced recording: bench/writers/soak_recorder.sh [MINUTES] [DIR]
# Needs the bench_writers binary from the build tree (BUILD, default build).
set -eu
minutes=${1:-10}
dir=${2:-/tmp}
build=${BUILD:-build}
exec "$build/bench/writers/bench_writers" --dir "$dir" soak "$((minutes * 60))"
