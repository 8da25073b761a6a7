#!/usr/bin/env bash
# Reads back what a built Brovelta.exe carries: machine, PE kind and GUI
# subsystem, its imports (AVICAP32's capCreateCaptureWindowA, otherwise
# only DLLs Windows ships), the version block and the icon.
#   readback.sh BUILD_DIR i686|x86_64
set -euo pipefail
exe=$1/Brovelta.exe
arch=$2
[ -f "$exe" ] || { echo "no $exe: run scripts/build-windows.sh"; exit 77; }
fail() { echo "not ok - $*"; exit 1; }
ok() { echo "ok - $*"; }

headers=$("$arch-w64-mingw32-objdump" -p "$exe")
case $arch in
  i686) want_magic='010b	(PE32)' want_machine='Intel 80386' ;;
  x86_64) want_magic='020b	(PE32+)' want_machine='x86-64' ;;
esac
grep -qF "Magic			$want_magic" <<<"$headers" || fail "not $want_magic: $(grep Magic <<<"$headers")"
file -b "$exe" | grep -q "(GUI) $want_machine" || fail "file says: $(file -b "$exe")"
grep -qE '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "subsystem: $(grep ^Subsystem <<<"$headers")"
ok "$(file -b "$exe" | cut -d, -f1)"

dlls=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers" | sort -u | tr '\n' ' ')
for dll in $dlls; do
  case $dll in
    AVICAP32.DLL|USER32.DLL|GDI32.DLL|KERNEL32.DLL|COMCTL32.DLL|COMDLG32.DLL|MSVCRT.DLL|ADVAPI32.DLL) ;;
    *) fail "imports $dll, which Windows does not ship" ;;
  esac
done
for dll in AVICAP32.DLL USER32.DLL COMCTL32.DLL COMDLG32.DLL; do
  grep -qw "$dll" <<<"$dlls" || fail "does not import $dll"
done
awk '/DLL Name: AVICAP32.dll|DLL Name: AVICAP32.DLL/ {on=1; next} /DLL Name:/ {on=0} on' <<<"$headers" |
  grep -qw capCreateCaptureWindowA || fail "capCreateCaptureWindowA is not imported from AVICAP32"
ok "imports: $dlls(capCreateCaptureWindowA from AVICAP32)"

rc=$("$arch-w64-mingw32-windres" -J coff -i "$exe" -O rc)
version=$(sed -n '/VERSIONINFO/,/^END/p' <<<"$rc")
expect() { grep -qF -- "$1" <<<"$version" || fail "version block lacks: $1"; }
v=$("$(dirname "$0")/../../scripts/version.sh")
[[ $v =~ ^[0-9]+(\.[0-9]+){3}$ ]] || fail "no a.b.c.d version in version.h ($v)"
expect "FILEVERSION ${v//./, }"
expect "PRODUCTVERSION ${v//./, }"
expect 'FILEOS 0x4'      # VOS__WINDOWS32
expect 'FILETYPE 0x1'    # VFT_APP
grep -q 'FILEFLAGS ' <<<"$version" && ! grep -q 'FILEFLAGS 0x0$' <<<"$version" && fail "flags set"
expect 'BLOCK "0C0A04E4"'
expect 'VALUE "Translation", 0xc0a, 1252'
expect "VALUE \"FileVersion\", \"$v\""
expect 'VALUE "ProductVersion", "1.0.0.0"'
for field in CompanyName FileDescription InternalName OriginalFilename ProductName LegalTrademarks LegalCopyright; do
  expect "VALUE \"$field\", \"Brovelta\""
done
grep -q 'VALUE "Comments", "https\?://' <<<"$version" || fail "no web address in Comments"
ok "version block $v / $v, Spanish 0x0C0A cp 1252, FileVersion $v, ProductVersion 1.0.0.0"
[ -n "${SHOW:-}" ] && echo "$version"

icon=$(sed -n '/"MAINICON" 14/,/^END/p' <<<"$rc")
grep -q 'Has 1 elements' <<<"$icon" || fail "MAINICON is not one image: $icon"
# width 32, height 32, 16 colours; 1 plane, 4 bits; 40 + 64 + 512 + 128 bytes (header, palette, pixels, mask)
grep -qF '"\040\040\020\000", 1, 4, 0x2e8L' <<<"$icon" || fail "MAINICON image: $(grep Element <<<"$icon")"
ok "MAINICON: one 32 x 32 image, 16 colours, 4 bits with its mask"

grep -q '"TFORMMENUPRINCIPAL" RCDATA' <<<"$rc" || fail "no stored description"
ok "stored description TFORMMENUPRINCIPAL as data"
