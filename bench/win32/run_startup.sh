#!/usr/bin/env bash
# Start-up of the 64-bit Brovelta.exe under wine64 to its first caption
# drawn (the text of its first button on screen), against a minimal Win32
# window with one button built the same way, in one warm prefix on a private
# Xvfb, the two in turn. Prints each run, the medians and the median of the
# ratios pair by pair.   bench/win32/run_startup.sh [build-win64] [pairs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build-win64}" && pwd)
pairs=${2:-11}
. tests/win32/wine_common.sh
start_xvfb
start_wine /usr/lib/wine/wine64
cp "$build/Brovelta.exe" "$build/stand-in/avicap32.dll" "$build/bench/minimal_win32.exe" "$WORK/"

# The button's inside, clear of its 3-D edges: dark pixels there are text.
caption_drawn() {
  local wid
  wid=$(xdotool search --onlyvisible --name "^$1\$" | head -n 1) || return 1
  [ -n "$wid" ] || return 1
  import -window "$wid" -crop 80x16+18+12 +repage -format '%[fx:minima.intensity < 0.3 ? 1 : 0]' info: 2>/dev/null |
    grep -q 1
}

# Milliseconds from launch to the caption drawn, then closes the window.
once() {
  local exe=$1 name=$2 start end pid wid
  start=$(date +%s%N)
  (cd "$WORK" && exec "$WINELOADER" "./$exe" >/dev/null 2>&1) &
  pid=$!
  wait_for 60 caption_drawn "$name" || { echo "no caption from $exe" >&2; exit 1; }
  end=$(date +%s%N)
  wid=$(xdotool search --onlyvisible --name "^$name\$" | head -n 1)
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key alt+F4
  wait "$pid" || true
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

once Brovelta.exe Brovelta >/dev/null  # warm-up of both
once minimal_win32.exe Minimal >/dev/null
a=() b=() r=()
for i in $(seq 1 "$pairs"); do
  ta=$(once Brovelta.exe Brovelta)
  tb=$(once minimal_win32.exe Minimal)
  a+=("$ta") b+=("$tb") r+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN {printf "%.3f", x / y}')")
  echo "pair $i: Brovelta.exe $ta ms, minimal $tb ms, ratio ${r[-1]}"
done
echo "median Brovelta.exe: $(printf '%s\n' "${a[@]}" | median) ms"
echo "median minimal window: $(printf '%s\n' "${b[@]}" | median) ms"
echo "median ratio (pair by pair): $(printf '%s\n' "${r[@]}" | median)"
echo "exe size: $(stat -c %s "$build/Brovelta.exe") bytes"
