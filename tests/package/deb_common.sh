# The one .deb of the package in the folder given as $1 (sets DEB), or skip.
DEB=$(ls "$1"/brovelta_*.deb 2>/dev/null | head -n 1 || true)
[ -n "$DEB" ] || { echo "SKIP: no brovelta_*.deb in $1: run scripts/build-deb.sh"; exit 77; }
DEB=$(realpath "$DEB")
