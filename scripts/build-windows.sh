#!/usr/bin/env bash
# Cross-builds the Windows exes on Debian 12 with mingw-w64: the 32-bit
# product in build-win32/Brovelta.exe and the 64-bit one in
# build-win64/Brovelta.exe, each beside the test-only stand-in avicap32.dll
# (build-win*/stand-in/, never shipped). Then what users get of the 32-bit
# exe: the installer build-win32/Brovelta-VERSION-setup.exe (NSIS) and the
# portable build-win32/Brovelta-VERSION-portable.zip. Installs what it needs
# (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build python3 file g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64 nsis zip unzip)
scripts/install-packages.sh "${packages[@]}"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
for arch in i686:win32 x86_64:win64; do
  toolchain=${arch%%:*} dir=build-${arch##*:}
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel "${launcher[@]}"
  fi
  cmake --build "$dir"
  file "$dir/Brovelta.exe"
done

version=$(scripts/version.sh)
setup=build-win32/Brovelta-$version-setup.exe
makensis -V2 -DVERSION="$version" -DEXE="$PWD/build-win32/Brovelta.exe" \
  -DICON="$PWD/build-win32/src/program/brovelta.ico" -DOUTFILE="$PWD/$setup" packaging/windows/brovelta.nsi
portable=build-win32/Brovelta-$version-portable.zip
rm -f "$portable"
zip -q -j -X "$portable" build-win32/Brovelta.exe packaging/windows/README.txt
ls -l "$setup" "$portable"
