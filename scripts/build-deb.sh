#!/usr/bin/env bash
# Builds the Debian package build-deb/brovelta_VERSION_ARCH.deb with
# dpkg-buildpackage from a copy of the source (dpkg-buildpackage writes its
# results beside the source folder). Installs what it needs (as root, or
# through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential debhelper dpkg-dev fakeroot cmake ninja-build pkg-config python3 qt6-base-dev
  libturbojpeg0-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libyuv-dev
  libpipewire-0.3-dev libpulse-dev)
scripts/install-packages.sh "${packages[@]}"

version=$(scripts/version.sh)
out=build-deb
src="$out/brovelta-$version"
rm -rf "$out"
mkdir -p "$src"
tar --exclude=./.git --exclude='./build*' -cf - . | tar -xf - -C "$src"
(cd "$src" && dpkg-buildpackage -b -us -uc)
rm -rf "$src"
ls -l "$out"/*.deb
