#!/usr/bin/env bash
# The 32-bit exe as a Windows user gets it, under Wine: the installer run
# silently into a fresh prefix (files, Start-menu shortcut, the entry in the
# installed-programs list), the installed exe (the stand-in avicap32.dll put
# beside it) started for a window, a burst and the BMP of frame 101, an
# uninstall refused while it runs, then the silent uninstall leaving nothing.
# Runs natively where this machine runs 32-bit code, else through
# qemu-i386 user emulation registered with binfmt_misc (as root), which is
# slow: every wait here is on a condition, with room to spare.
#   wine_smoke32.sh BUILD_DIR
BUILD=$(cd "$1" && pwd)
. "$(dirname "$0")/wine_common.sh"
[ -f "$BUILD/Brovelta.exe" ] || { echo "no $BUILD/Brovelta.exe: run scripts/build-windows.sh"; exit 77; }
SETUP=$(ls "$BUILD"/Brovelta-*-setup.exe 2>/dev/null | head -n 1)
[ -n "$SETUP" ] || { echo "no installer in $BUILD: run scripts/build-windows.sh"; exit 77; }
VERSION=$("$(dirname "$0")/../../scripts/version.sh")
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
# No launchers of the prefix's shortcuts in this machine's menus.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
C="$WINEPREFIX/drive_c"
# A prefix made where wine64 is installed is a 64-bit Windows: a 32-bit
# program goes into Program Files (x86) and its registry keys under
# Wow6432Node.
PF='Program Files' NODE=''
[ -d "$C/Program Files (x86)" ] && PF='Program Files (x86)' NODE='Wow6432Node\\\\'
DIR="$C/$PF/Brovelta"
WDIR="C:\\$PF\\Brovelta"
REG_DIR=${WDIR//\\/\\\\}   # as the registry file writes it
LNK="$C/ProgramData/Microsoft/Windows/Start Menu/Programs/Brovelta.lnk"
KEY='Software\\\\'$NODE'Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Brovelta'
# The uninstall entry as the registry file holds it once the server is gone.
entry() {
  "$WINESERVER" -w
  awk -v key="[$KEY]" 'index($0, key) == 1 { on = 1; next } /^\[/ { on = 0 } on' "$WINEPREFIX/system.reg"
}
value() { sed -n "s/^\"$1\"=\"\\(.*\\)\"\$/\\1/p" <<<"$ENTRY"; }
# The uninstaller run in place (_?=), which waits for it and gives its exit
# code; from a batch file, as Wine would quote the folder's spaces.
uninstall_in_place() {
  printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$WDIR" "$WDIR" >"$C/uninstall-in-place.bat"
  "$WINELOADER" cmd /c 'C:\uninstall-in-place.bat' >/dev/null 2>&1
}

"$WINELOADER" "$(winpath "$SETUP")" /S || fail "silent install: exit code $?"
ENTRY=$(entry)
[ "$(cd "$DIR" && ls | tr '\n' ' ')" = "Brovelta.exe uninstall.exe " ] || fail "installed: $(ls "$DIR" 2>&1)"
cmp -s "$DIR/Brovelta.exe" "$BUILD/Brovelta.exe" || fail "the installed exe is not the built one"
[ ! -e "$DIR/avicap32.dll" ] || fail "the installer put an avicap32.dll in"
[ -f "$LNK" ] || fail "no Start-menu shortcut: $(find "$C/ProgramData" -name '*.lnk')"
lnk_text=$(strings -a -el "$LNK"; strings -a "$LNK")
grep -qiF "$WDIR\\Brovelta.exe" <<<"$lnk_text" || fail "the shortcut does not point at the exe: $lnk_text"
ok "silent install: Brovelta.exe and uninstall.exe in $WDIR, the Start-menu shortcut Brovelta"
[ "$(value DisplayName)" = Brovelta ] || fail "uninstall entry: $ENTRY"
[ "$(value DisplayVersion)" = "$VERSION" ] || fail "DisplayVersion $(value DisplayVersion), not $VERSION"
[ "$(value Publisher)" = Brovelta ] || fail "Publisher: $ENTRY"
[ "$(value DisplayIcon)" = "$REG_DIR\\\\Brovelta.exe,0" ] || fail "DisplayIcon: $(value DisplayIcon)"
grep -qF "\"QuietUninstallString\"=\"\\\"$REG_DIR\\\\uninstall.exe\\\" /S\"" <<<"$ENTRY" ||
  fail "QuietUninstallString: $ENTRY"
ok "installed-programs entry: Brovelta $VERSION, publisher Brovelta, the exe's icon, a quiet uninstall"

cp "$BUILD/stand-in/avicap32.dll" "$DIR/"
launch_in "$DIR" "$WORK"
wait_window $window_timeout
ok "$(file -b "$DIR/Brovelta.exe" | cut -d, -f1): the installed exe's window shows"
key i
wait_log_count 1034 1 || fail "no connect after I"
key c
wait_log_count 1084 101 || fail "fewer than 101 grabs"
key g
save_as "$(winpath "$WORK/foto")"
wait_log_count 1049 1 || fail "no save message"
[ "$(bmp_counter "$WORK/foto.bmp")" = 101 ] || fail "foto.bmp holds frame $(bmp_counter "$WORK/foto.bmp"), not 101"
ok "burst of $(log_count 1084) grabs; foto.bmp holds frame 101"
code=0
uninstall_in_place || code=$?
[ "$code" = 2 ] || fail "a silent uninstall while the program runs ended with $code, not 2 (aborted)"
rm "$C/uninstall-in-place.bat"
[ -f "$DIR/Brovelta.exe" ] && [ -f "$DIR/uninstall.exe" ] && [ -f "$LNK" ] ||
  fail "an uninstall while the program runs removed files: $(ls "$DIR"; ls "$LNK")"
[ -n "$(main_window)" ] || fail "the program is gone after the refused uninstall"
key e
wait_exit
[ "$CODE" = 0 ] || fail "exit code $CODE"
[ "$(log_count 1035)" = 1 ] || fail "$(log_count 1035) disconnects on close"
ok "E closes with one disconnect; exit code 0"
[ -n "$(entry)" ] || fail "an uninstall while the program ran removed the uninstall entry"
ok "a silent uninstall while Brovelta runs stops with exit code 2 and changes nothing"

rm "$DIR/avicap32.dll" "$DIR/avicap32.log"
# As users run it: the uninstaller hands over to a copy of itself in the
# temporary folder and ends; entry() waits for every process.
"$WINELOADER" "$WDIR\\uninstall.exe" /S || fail "silent uninstall: exit code $?"
ENTRY=$(entry)
[ ! -e "$DIR" ] || fail "left in Program Files: $(ls -A "$DIR")"
[ ! -e "$LNK" ] || fail "the shortcut is left"
[ -z "$ENTRY" ] || fail "the uninstall entry is left: $ENTRY"
ok "silent uninstall: no folder, no shortcut, no entry left"
