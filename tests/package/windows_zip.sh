#!/usr/bin/env bash
# The portable zip holds the 32-bit exe as built and the Spanish README.txt,
# and nothing else (no stand-in avicap32.dll).
#   windows_zip.sh WIN32_BUILD_DIR
set -euo pipefail
build=$1
zip=$(ls "$build"/Brovelta-*-portable.zip 2>/dev/null | head -n 1 || true)
[ -n "$zip" ] || { echo "SKIP: no portable zip in $build: run scripts/build-windows.sh"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
names=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$names" = "Brovelta.exe README.txt " ] || fail "$zip holds: $names"
unzip -p "$zip" Brovelta.exe | cmp -s - "$build/Brovelta.exe" || fail "the zip's exe is not the built one"
unzip -p "$zip" README.txt | grep -q 'Video for Windows' || fail "README.txt does not say what the program needs"
echo "ok - $(basename "$zip"): Brovelta.exe as built and README.txt, nothing else"
