#!/usr/bin/env bash
# Every test: set-up and build, the packages, the whole suite, the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded run of each
# fuzzer. Exits non-zero on the first failure.
#
# Tests run side by side, one per core (ctest -j); those judged by the wall
# clock keep cores of their own (tests/CMakeLists.txt), and nothing else runs
# beside a suite: the sanitizer and fuzzer builds are made while the
# Windows exes and the Debian package are, before the first suite starts.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds="${BROVELTA_FUZZ_SECONDS:-60}"
jobs="${BROVELTA_TEST_JOBS:-$(nproc)}"
started=$SECONDS
stage() { echo "== $1 in $(($SECONDS - $2)) s"; }

setup_start=$SECONDS
scripts/setup.sh
stage "set-up and build" "$setup_start"

# The sanitized and the fuzzing builds share nothing with the packages: made
# meanwhile, their output kept apart and shown when they end.
side=$(mktemp -d)
trap 'kill ${side_pid:-} 2>/dev/null || true; rm -rf "$side"' EXIT
side_builds() {
  if [ ! -f build-asan/build.ninja ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBROVELTA_SANITIZE=ON -DBROVELTA_BENCH=OFF
  fi
  cmake --build build-asan
  if [ ! -f build-fuzz/build.ninja ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBROVELTA_FUZZ=ON -DBROVELTA_BENCH=OFF
  fi
  cmake --build build-fuzz --target fuzzers
}
side_start=$SECONDS
side_builds >"$side/builds.log" 2>&1 &
side_pid=$!

# The Windows exes too: the plain stage runs them under Wine (label "wine").
windows_start=$SECONDS
scripts/build-windows.sh
stage "Windows exes, installer and zip built" "$windows_start"
# The Debian package, which the "package" tests lint, install and purge.
deb_start=$SECONDS
scripts/build-deb.sh
stage "Debian package built" "$deb_start"
if ! wait "$side_pid"; then
  tail -n 60 "$side/builds.log"
  echo "== the sanitizer or fuzzer build failed"
  exit 1
fi
stage "sanitizer and fuzzer builds (beside the packages)" "$side_start"

echo "== tests, $jobs at a time"
tests_start=$SECONDS
ctest --test-dir build --output-on-failure -j "$jobs"
stage "tests" "$tests_start"

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer, $jobs at a time"
asan_start=$SECONDS
ctest --test-dir build-asan --output-on-failure -j "$jobs"
stage "tests under the sanitizers" "$asan_start"

echo "== fuzzing, ${fuzz_seconds}s per target, side by side"
fuzz_start=$SECONDS
fuzz_pids=()
for f in build-fuzz/fuzz/*/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus_src="fuzz/$(basename "$(dirname "$f")")/corpus"
  work="$side/$name"
  mkdir "$work"
  [ -d "$corpus_src" ] && cp -r "$corpus_src"/. "$work"/
  "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 "$work" >"$side/$name.log" 2>&1 &
  fuzz_pids+=("$!:$name")
done
fuzz_failed=0
for entry in "${fuzz_pids[@]}"; do
  pid=${entry%%:*} name=${entry#*:}
  rc=0
  wait "$pid" || rc=$?
  echo "-- $name"
  tail -n 12 "$side/$name.log"
  [ "$rc" = 0 ] || { echo "-- $name failed ($rc)"; fuzz_failed=1; }
done
[ "$fuzz_failed" = 0 ] || exit 1
stage "fuzzing" "$fuzz_start"
stage "All test stages passed" "$started"
