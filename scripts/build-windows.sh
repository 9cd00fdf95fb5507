#!/usr/bin/env bash
# Cross-builds the command-line program for 64-bit Windows on Debian 12 with mingw-w64:
# quorix-cli.exe, the core libraries, the simulator and its D2XX library (quorix-simd2xx.dll)
# and the test programs, with any warning in the project's own code failing the build; then packs
# quorix-cli-windows-x64.zip (the program, its language files, a short README) in the build folder.
# Installs the Debian packages it needs when missing (as root, like scripts/setup.sh).
# A Windows Qt 6 for mingw also builds quorix.exe: QUORIX_CMAKE_ARGS="-DQUORIX_WINDOWS_QT=DIR
# -DQT_HOST_PATH=/usr" (README, Windows).
# Usage: scripts/build-windows.sh [build-dir [target...]]   (default: build-windows, everything;
#        the package is made whenever quorix-cli.exe is there)
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build ccache
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  libcli11-dev googletest
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "build-windows: missing packages: ${missing[*]}" >&2
    echo "build-windows: run this script as root (or with sudo) once to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

BUILD_DIR=${1:-build-windows}
shift || true
toolchain=()
# The toolchain is read when the folder is first configured only.
[[ -f $BUILD_DIR/CMakeCache.txt ]] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${toolchain[@]}" \
  -DQUORIX_WARNINGS_AS_ERRORS=ON -DQUORIX_BUILD_BENCH=OFF ${QUORIX_CMAKE_ARGS:-}
if (($#)); then
  cmake --build "$BUILD_DIR" --target "$@"
else
  cmake --build "$BUILD_DIR"
fi
[[ -f $BUILD_DIR/src/cli/quorix-cli.exe ]] || exit 0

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
