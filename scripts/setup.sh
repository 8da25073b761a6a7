#!/usr/bin/env bash
# Brings a fresh Debian 12 machine to a built Brovelta: installs the Debian
# packages that are missing (as root, or through sudo), configures and builds
# into build/. Safe to run again; it only does what is left to do.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libxcb1-dev qt6-translations-l10n fonts-wine
  libturbojpeg0-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libyuv-dev
  fuse3 libfuse3-dev
  ffmpeg xvfb xauth xdotool x11-utils imagemagick openbox wmctrl xclip python3 dbus at-spi2-core python3-pyatspi
  clang libclang-rt-14-dev
  libpulse-dev pulseaudio pulseaudio-utils pipewire-pulse
  libpipewire-0.3-dev pipewire pipewire-bin wireplumber dbus-daemon
  wine wine64 wine32:i386 qemu-user
  lintian desktop-file-utils appstream
)

scripts/install-packages.sh "${packages[@]}"

build_dir="${BROVELTA_BUILD_DIR:-build}"
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build_dir"
