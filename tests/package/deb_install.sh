#!/usr/bin/env bash
# The Debian package as a user meets it: installed with apt, the program
# started as its desktop entry's Exec line says, the usual short session
# (tests/e2e/e2e_session.sh) against the installed files only, then purged
# while a second run of the program is under way (which still saves, records
# and closes), with every file it installed gone. Installs into this machine's /usr, so it
# needs root and refuses to touch a Brovelta already installed; the package
# is purged again however the test ends.
#   deb_install.sh DEB_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/deb_common.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
pkg=$(dpkg-deb -f "$DEB" Package)
if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qv '^not-installed$'; then
  fail "$pkg is already on this machine; the test installs and purges it, so it leaves it alone"
fi

work=$(mktemp -d /tmp/brovelta-deb.XXXXXX)
chmod 755 "$work"
cleanup() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$pkg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
apt() { apt-get -y -q -o Dpkg::Use-Pty=0 "$@" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; return 1; }; }

apt install --no-install-recommends "$DEB" || fail "apt-get install $DEB"
version=$(dpkg-query -W -f='${Version}' "$pkg")
echo "ok - apt installed $pkg $version"

dpkg -L "$pkg" >"$work/files"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for f in /usr/bin/brovelta "/usr/lib/$multiarch/brovelta/brovelta-avi.so" "/usr/lib/$multiarch/brovelta/brovelta-pipewire.so" /usr/share/applications/org.example.brovelta.desktop \
  /usr/share/metainfo/org.example.brovelta.metainfo.xml /usr/share/man/man1/brovelta.1.gz \
  /usr/share/man/es/man1/brovelta.1.gz /usr/share/doc/brovelta/copyright; do
  grep -qx "$f" "$work/files" && [ -e "$f" ] || fail "$f not installed"
done
echo "ok - the program, its modules under /usr/lib/$multiarch/brovelta, launcher, metainfo, manual pages"

# Started the way the launcher starts it, from a folder that holds a bogus
# module of the same name and with only the system's folders on PATH: a
# recording works only if the installed program takes the installed module.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/org.example.brovelta.desktop)
[ "$exec_line" = brovelta ] || fail "Exec=$exec_line: the session below starts the program without arguments"
echo "not a module" >"$work/brovelta-avi.so"
as_launched() {
  (cd "$work" && env -u LD_LIBRARY_PATH PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@")
}
as_launched bash "$here/../e2e/e2e_session.sh" "$exec_line" || fail "session with the installed program"
echo "ok - a session of the installed program: start, burst, BMP, recording, close"

# Purged while the program runs, before its first recording.
as_launched bash "$here/session_across.sh" "$exec_line" apt-get -y -q -o Dpkg::Use-Pty=0 purge "$pkg" ||
  fail "the running program after its package was purged"
echo "ok - purged while it ran: the program still saved, recorded and closed"
dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qv '^not-installed$' &&
  fail "$pkg still known to dpkg after purge"
left=()
while read -r f; do
  [ -d "$f" ] && [ ! -L "$f" ] && continue   # folders shared with other packages stay
  [ -e "$f" ] || [ -L "$f" ] && left+=("$f")
done <"$work/files"
for d in "/usr/lib/$multiarch/brovelta" /usr/share/doc/brovelta; do
  [ -e "$d" ] && left+=("$d")
done
[ ${#left[@]} = 0 ] || fail "left after purge: ${left[*]}"
echo "ok - purged: none of its $(wc -l <"$work/files") paths left"
