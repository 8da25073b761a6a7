#!/usr/bin/env bash
# Where modules come from, by where the executable is: the build tree's
# module folder for a program in the build tree (also through a link from
# elsewhere), none for a copy anywhere else, even with a module beside it
# and in the current folder.
#   module_dir.sh PROBE BUILD_MODULE_DIR
set -euo pipefail
probe=$1 expected=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp "$probe" "$work/copy"
ln -s "$(realpath "$probe")" "$work/link"
: >"$work/brovelta-avi.so"
while read -r how exe want; do
  [ "$want" != - ] || want=""  # "-": no folder (a build path may hold dashes)
  got=$(cd "$work" && "$exe")
  [ "$got" = "$want" ] || fail "$how: modules from '$got', not '$want'"
  echo "ok - $how: '$want'"
done <<EOT
in-the-build-tree $(realpath "$probe") $expected
linked-from-elsewhere $work/link $expected
copied-elsewhere $work/copy -
EOT
