#!/usr/bin/env bash
# The .deb by the distribution's own checks: lintian with no error and no
# warning, and the desktop entry and AppStream file it ships.
#   deb_lint.sh DEB_DIR
set -euo pipefail
. "$(dirname "$0")/deb_common.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lintian --fail-on error,warning --display-info "$DEB" >"$work/lintian" 2>&1 || {
  cat "$work/lintian"; fail "lintian"; }
sed 's/^/  lintian: /' "$work/lintian"
echo "ok - lintian: no error, no warning"

dpkg-deb -x "$DEB" "$work/root"
desktop=("$work"/root/usr/share/applications/*.desktop)
[ ${#desktop[@]} = 1 ] && [ -f "${desktop[0]}" ] || fail "not one desktop entry: ${desktop[*]}"
desktop-file-validate "${desktop[0]}" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$work"/root/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
echo "ok - desktop entry and AppStream file valid"

# What the launcher and the software centre show: the id that names both,
# the icon they name at every size, the manual in both languages.
id=$(basename "${desktop[0]}" .desktop)
grep -qx "Icon=$id" "${desktop[0]}" || fail "the desktop entry's icon is not $id"
grep -qx 'Categories=AudioVideo;Video;Recorder;' "${desktop[0]}" || fail "categories"
grep -q '^Name\[es\]=' "${desktop[0]}" && grep -q '^Comment\[es\]=' "${desktop[0]}" || fail "no Spanish name or comment"
for size in 16 22 24 32 48 64 128 256; do
  png="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ "$(identify -format '%w %h' "$png" 2>/dev/null)" = "$size $size" ] || fail "icon $png is not $size x $size"
done
python3 -c 'import sys, xml.dom.minidom as m; m.parse(sys.argv[1])' "$work/root/usr/share/icons/hicolor/scalable/apps/$id.svg" ||
  fail "the scalable icon is not well-formed"
for page in man1/brovelta.1.gz es/man1/brovelta.1.gz; do
  f="$work/root/usr/share/man/$page"
  [ -f "$f" ] || fail "no $page"
  for word in BROVELTA_CAMERA BROVELTA_AUDIO .bmp .avi; do
    zgrep -qF -- "$word" "$f" || fail "$page does not mention $word"
  done
done
echo "ok - icons at 8 sizes and scalable, manual pages in English and Spanish"
