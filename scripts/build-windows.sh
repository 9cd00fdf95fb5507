#!/usr/bin/env bash
# Cross-builds the command-line program for 64-bit Windows on Debian 12 with mingw-w64:
# quorix-cli.exe, the core libraries, the simulator and its D2XX library (quorix-simd2xx.dll)
# and the test programs, with any warning in the project's own code failing the build; then packs
# quorix-cli-windows-x64.zip (the program, its language files, a short README) in the build folder.
# Installs the Debian packages it needs when missing (as root, like scripts/setup.sh).
# --window also builds the window program quorix.exe and its tests against Qt 6 for mingw-w64
# (scripts/build-windows-qt.sh builds it from Debian's source when it is not in its cache yet);
# the package is then quorix-windows-x64.zip (both programs, every DLL they load, the language
# files, the README) and the installer Quorix-Setup-VERSION-x64.exe (NSIS).
# Usage: scripts/build-windows.sh [--window] [build-dir [target...]]   (default: build-windows,
#        everything; the package is made whenever its programs are there)
set -euo pipefail
cd "$(dirname "$0")/.."

WINDOW=0
if [[ ${1:-} == --window ]]; then
  WINDOW=1
  shift
fi

PACKAGES=(
  cmake ninja-build ccache
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  libcli11-dev googletest
)
((WINDOW)) && PACKAGES+=(nsis qt6-translations-l10n)

. scripts/install-packages.sh
install_packages build-windows "${PACKAGES[@]}"

BUILD_DIR=${1:-build-windows}
shift || true
toolchain=()
# The toolchain is read when the folder is first configured only.
[[ -f $BUILD_DIR/CMakeCache.txt ]] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake)
# Without --window the folder builds no window program, even one configured with it before.
window=(-DQUORIX_WINDOWS_QT=)
if ((WINDOW)); then
  qt=$(scripts/build-windows-qt.sh | tail -n 1)
  window=(-DQUORIX_WINDOWS_QT="$qt" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${toolchain[@]}" \
  -DQUORIX_WARNINGS_AS_ERRORS=ON -DQUORIX_BUILD_BENCH=OFF "${window[@]}" ${QUORIX_CMAKE_ARGS:-}
if (($#)); then
  cmake --build "$BUILD_DIR" --target "$@"
else
  cmake --build "$BUILD_DIR"
fi
[[ -f $BUILD_DIR/src/cli/quorix-cli.exe ]] || exit 0
if ((WINDOW)); then
  [[ -f $BUILD_DIR/src/app/quorix.exe ]] || exit 0
  exec scripts/package-windows.sh "$BUILD_DIR" "$qt"
fi

# The package: everything a workshop PC needs beside the vendor's D2XX library.
package=quorix-cli-windows-x64
stage="$BUILD_DIR/package/$package"
rm -rf "$BUILD_DIR/package" "$BUILD_DIR/$package.zip"
mkdir -p "$stage/languages"
# Without its debugging information: a quarter of the size.
x86_64-w64-mingw32-strip -o "$stage/quorix-cli.exe" "$BUILD_DIR/src/cli/quorix-cli.exe"
cp languages/Lang*.ini "$stage/languages/"
sed 's/$/\r/' packaging/windows/README.txt > "$stage/README.txt"
(cd "$BUILD_DIR/package" && cmake -E tar cf "../$package.zip" --format=zip "$package")
echo "build-windows: $BUILD_DIR/$package.zip"
