#!/usr/bin/env bash
# Every test: set-up and build, the packages, the whole suite, the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded run of each
# fuzzer. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds="${BROVELTA_FUZZ_SECONDS:-60}"

scripts/setup.sh
# The Windows exes too: the plain stage runs them under Wine (label "wine").
windows_start=$SECONDS
scripts/build-windows.sh
echo "== Windows exes, installer and zip built in $((SECONDS - windows_start)) s"
# The Debian package, which the "package" tests lint, install and purge.
deb_start=$SECONDS
scripts/build-deb.sh
echo "== Debian package built in $((SECONDS - deb_start)) s"
echo "== tests"
ctest --test-dir build --output-on-failure

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBROVELTA_SANITIZE=ON -DBROVELTA_BENCH=OFF
fi
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure

echo "== fuzzing, ${fuzz_seconds}s per target"
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBROVELTA_FUZZ=ON -DBROVELTA_BENCH=OFF
fi
cmake --build build-fuzz --target fuzzers
for f in build-fuzz/fuzz/*/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus_src="fuzz/$(basename "$(dirname "$f")")/corpus"
  work=$(mktemp -d)
  [ -d "$corpus_src" ] && cp -r "$corpus_src"/. "$work"/
  echo "-- $name"
  "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 "$work" 2>&1 | tail -n 12
  rm -rf "$work"
done
echo "All test stages passed."
