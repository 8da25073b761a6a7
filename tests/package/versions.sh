#!/usr/bin/env bash
# Every place a user reads Brovelta's version says what src/program/version.h
# says: the build, the Debian package, its AppStream release and manual
# pages, the 32-bit exe's version block and the Windows installer's.
#   versions.sh SOURCE_DIR PROJECT_VERSION DATA_BUILD_DIR DEB_DIR WIN32_BUILD_DIR
set -euo pipefail
src=$1 project=$2 data=$3 win32=$5
. "$(dirname "$0")/deb_common.sh" "$4"
fail() { echo "FAIL: $*" >&2; exit 1; }
setup=$(ls "$win32"/Brovelta-*-setup.exe 2>/dev/null | head -n 1 || true)
[ -f "$win32/Brovelta.exe" ] && [ -n "$setup" ] || { echo "SKIP: no exe or installer in $win32: run scripts/build-windows.sh"; exit 77; }

v=$("$src/scripts/version.sh")
[[ $v =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "version.h: no BROVELTA_FILEVERSION a, b, c, d ($v)"

check() {  # what found
  [ "$2" = "$v" ] || fail "$1 says '$2', version.h says $v"
  echo "ok - $1: $2"
}
check "CMake project()" "$project"
check "debian/changelog" "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)"
check "the .deb" "$(dpkg-deb -f "$DEB" Version)"
metainfo=$(dpkg-deb --fsys-tarfile "$DEB" | tar -xOf - --wildcards './usr/share/metainfo/*.metainfo.xml')
check "the .deb's AppStream release" "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' <<<"$metainfo")"
check "the build's AppStream release" "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$data"/*.metainfo.xml)"
for page in man/brovelta.1 man/es/brovelta.1; do
  check "$page" "$(sed -n 's/^\.TH .*"Brovelta \([^"]*\)".*/\1/p' "$data/$page")"
done

block() {  # exe field: a value of its version block
  i686-w64-mingw32-windres -J coff -i "$1" -O rc | sed -n "s/^ *VALUE \"$2\", \"\\(.*\\)\"\$/\\1/p" | head -n 1
}
fixed=$(i686-w64-mingw32-windres -J coff -i "$win32/Brovelta.exe" -O rc | sed -n 's/^ *FILEVERSION \(.*\)$/\1/p')
check "Brovelta.exe's FILEVERSION" "${fixed//, /.}"
check "Brovelta.exe's FileVersion" "$(block "$win32/Brovelta.exe" FileVersion)"
check "$(basename "$setup")'s name" "$(basename "$setup" | sed 's/^Brovelta-\(.*\)-setup\.exe$/\1/')"
check "$(basename "$setup")'s ProductVersion" "$(block "$setup" ProductVersion)"
