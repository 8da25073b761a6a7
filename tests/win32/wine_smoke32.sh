#!/usr/bin/env bash
# The 32-bit exe under Wine: window, burst, the BMP of frame 101, exit code
# 0. Runs natively where this machine runs 32-bit code, else through
# qemu-i386 user emulation registered with binfmt_misc (as root), which is
# slow: every wait here is on a condition, with room to spare.
#   wine_smoke32.sh BUILD_DIR
BUILD=$(cd "$1" && pwd)
. "$(dirname "$0")/wine_common.sh"
[ -f "$BUILD/Brovelta.exe" ] || { echo "no $BUILD/Brovelta.exe: run scripts/build-windows.sh"; exit 77; }
[ -x /usr/lib/wine/wine ] || { echo "not ok - no 32-bit Wine loader (wine32:i386)"; exit 1; }

ADDED_BINFMT=""
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "# 32-bit code runs natively on this machine"
  STEP_TIMEOUT=60 window_timeout=120
else
  echo "# no 32-bit emulation in this kernel: running Wine through qemu-i386 (binfmt_misc)"
  command -v qemu-i386 >/dev/null || { echo "not ok - qemu-i386 missing (qemu-user)"; exit 1; }
  [ "$(id -u)" = 0 ] || { echo "not ok - registering qemu-i386 with binfmt_misc needs root"; exit 1; }
  mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:' \
      >/proc/sys/fs/binfmt_misc/register
    ADDED_BINFMT=1
  fi
  export QEMU_RESERVED_VA=0xffff0000
  STEP_TIMEOUT=300 window_timeout=600
fi
remove_binfmt() { [ -n "$ADDED_BINFMT" ] && echo -1 >/proc/sys/fs/binfmt_misc/qemu-i386 || true; }
trap 'remove_binfmt; cleanup' EXIT

start_xvfb
start_wine /usr/lib/wine/wine
launch "$BUILD"
wait_window $window_timeout
ok "$(file -b "$BUILD/Brovelta.exe" | cut -d, -f1): the window shows"
key i
wait_log_count 1034 1 || fail "no connect after I"
key c
wait_log_count 1084 101 || fail "fewer than 101 grabs"
key g
save_as "$(winpath "$RUN/foto")"
wait_log_count 1049 1 || fail "no save message"
[ "$(bmp_counter "$RUN/foto.bmp")" = 101 ] || fail "foto.bmp holds frame $(bmp_counter "$RUN/foto.bmp"), not 101"
ok "burst of $(log_count 1084) grabs; foto.bmp holds frame 101"
key e
wait_exit
[ "$CODE" = 0 ] || fail "exit code $CODE"
[ "$(log_count 1035)" = 1 ] || fail "$(log_count 1035) disconnects on close"
ok "E closes with one disconnect; exit code 0"
