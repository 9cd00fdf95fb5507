#!/usr/bin/env bash
# Installs every Debian package the project needs (when missing) and builds it.
# Works as root on a fresh Debian 12; as a normal user it builds when the packages are there.
# Usage: scripts/setup.sh [build-dir [target...]]   (default: build, every target)
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  zlib1g-dev libftdi1-dev qt6-base-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  binutils-m68hc1x binutils-powerpc-linux-gnu
  xvfb xauth clang libclang-rt-14-dev
  qt6-qpa-plugins fonts-dejavu-core
  dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 x11-utils
  qt6-translations-l10n
)

. scripts/install-packages.sh
install_packages setup "${PACKAGES[@]}"

BUILD_DIR=${1:-build}
shift || true
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QUORIX_CMAKE_ARGS:-}
if (($#)); then
  cmake --build "$BUILD_DIR" --target "$@"
else
  cmake --build "$BUILD_DIR"
fi
