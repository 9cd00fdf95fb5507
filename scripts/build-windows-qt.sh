#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows (mingw-w64, posix threads) from Debian's own source package
# qt6-base, the version of the host's Qt (whose moc, rcc and uic it uses), with only what the
# window program and its tests need: QtCore, QtGui, QtWidgets, QtTest, the windows and offscreen
# platform plugins; zlib, PCRE2, libpng, FreeType and HarfBuzz are Qt's bundled copies. The
# source comes from Debian's archive only, through a private apt configuration (a deb-src line for
# this machine's suite in a temporary folder; the system's apt configuration is left as it is).
# The result goes to a cache folder outside the checkout and is reused while its stamp (the
# version and the hash of the build recipe below: the source changes, the toolchain, the
# configuration) matches and its files are all there; otherwise it is rebuilt.
# The last line printed is the Qt folder (give it to CMake as QUORIX_WINDOWS_QT).
# Installs the Debian packages it needs when missing (as root, like scripts/setup.sh).
# Usage: scripts/build-windows-qt.sh [--check]
#        --check: only say (exit status 0 or 1, one line) whether the cache holds a complete Qt
#        QUORIX_QT_CACHE=DIR  keeps the Qt in DIR/qt6-mingw-VERSION instead of
#                             ${XDG_CACHE_HOME:-$HOME/.cache}/quorix
#        QUORIX_QT_JOBS=N     compile jobs (default: the number of cores)
set -euo pipefail
CHECK=0
[[ ${1:-} == --check ]] && CHECK=1
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
say() { echo "build-windows-qt: $*" >&2; }

PACKAGES=(
  cmake ninja-build ccache perl dpkg-dev
  g++-mingw-w64-x86-64-posix
  qt6-base-dev qt6-base-dev-tools
)
package=qt6-base
# What the window program, its tests and its package use: without any of them the cache is broken.
expected=(
  bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll
  plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll
  lib/libQt6EntryPoint.a lib/cmake/Qt6/Qt6Config.cmake lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake
  lib/cmake/Qt6Test/Qt6TestConfig.cmake
)
stamp_name=.quorix-qt-stamp

# The host's Qt decides the version: its tools build this one.
where() {
  debian_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)
  qt_version=${debian_version%%+*}
  qt_version=${qt_version#*:}
  cache_root=${QUORIX_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorix}
  prefix="$cache_root/qt6-mingw-$qt_version"
  # Only what changes the result counts: a message mended elsewhere does not cost a rebuild.
  recipe=$(sed -n '/^# ---- what the Windows build needs changed in the source ----$/,/^# ---- the build itself ----$/p' "$script")
  stamp="$package $debian_version x86_64-w64-mingw32 $(printf '%s\n' "$recipe" | sha256sum | cut -d' ' -f1)"
}
complete() {
  [[ -n $debian_version && -f $prefix/$stamp_name && $(<"$prefix/$stamp_name") == "$stamp" ]] || return 1
  local f
  for f in "${expected[@]}"; do [[ -s $prefix/$f ]] || return 1; done
}

where
if complete; then
  say "using the Qt built before"
  echo "$prefix"
  exit 0
fi
if ((CHECK)); then
  say "no complete Qt for Windows in ${prefix}"
  exit 1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    say "missing packages: ${missing[*]}"
    say "run this script as root (or with sudo) once to install them"
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
  where
fi
[[ -e $prefix ]] && say "the Qt in $prefix is incomplete or from another version of this script: building it again"

# A fixed work folder (not a random one) lets ccache reuse the objects of an earlier build.
work="$cache_root/qt6-mingw-$qt_version.work"
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/source"

# ---- the source, from Debian's archive ----
. /etc/os-release
suite=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
mirror=${QUORIX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" \
  >"$work/apt/sources.list"
apt_private=(
  -o "Dir::Etc::SourceList=$work/apt/sources.list"
  -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
  -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache=$work/apt/cache"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)"
)
# The reason apt gives first (an error before a warning): its summary lines say nothing.
fetch_failed() {
  local why
  why=$({ grep -E '^E:' "$work/apt.log"; grep -E '^W:' "$work/apt.log"; } | head -n 1 | tr -s ' \t' ' ')
  say "cannot fetch the source package $package=$debian_version ($suite, $mirror): ${why:-see $work/apt.log}"
  exit 1
}
say "fetching the source package $package=$debian_version from $mirror ($suite)"
apt-get "${apt_private[@]}" update >"$work/apt.log" 2>&1 || fetch_failed
# apt-get update reports an unreachable archive as a warning only.
grep -qE '^(Err|E|W):' "$work/apt.log" && fetch_failed
(cd "$work/source" && apt-get "${apt_private[@]}" source --download-only "$package=$debian_version") \
  >>"$work/apt.log" 2>&1 || fetch_failed
(cd "$work/source" && dpkg-source --no-check -x ./*.dsc tree) >>"$work/apt.log" 2>&1 ||
  { say "cannot unpack the source package $package=$debian_version (see $work/apt.log)"; exit 1; }
src="$work/source/tree"

# ---- what the Windows build needs changed in the source ----
# Debian's tarball leaves out src/3rdparty/wintab (its licence): the windows plugin is built
# without its Wintab tablet backend when the folder is missing (pens still work through Windows
# pointer input).
plugin="$src/src/plugins/platforms/windows"
perl -0pi -e 's/(qt_internal_extend_target\(QWindowsIntegrationPlugin CONDITION QT_FEATURE_tabletevent)\n(\s*SOURCES)/$1\n        AND EXISTS "\${QtBase_SOURCE_DIR}\/src\/3rdparty\/wintab"\n    DEFINES\n        QT_WINDOWS_WINTAB\n$2/' \
  "$plugin/CMakeLists.txt"
perl -pi -e 's/QT_CONFIG\(tabletevent\)/defined(QT_WINDOWS_WINTAB)/g' "$plugin/qwindowscontext.cpp"
perl -0pi -e 's/#if QT_CONFIG\(tabletevent\)\n(#  include "qwindowstabletsupport.h")/#if defined(QT_WINDOWS_WINTAB)\n$1/' \
  "$plugin/qwindowspointerhandler.cpp"
grep -q QT_WINDOWS_WINTAB "$plugin/CMakeLists.txt" "$plugin/qwindowspointerhandler.cpp" ||
  { say "the windows plugin's sources are not the ones this script knows"; exit 1; }
# Gui builds QWindowsDirectWriteFontDatabase only with Direct2D; the plugin must not refer to it
# without.
perl -pi -e 's/QT_CONFIG\(directwrite3\)/(QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d))/g' \
  "$plugin/qwindowsintegration.cpp"

# ---- the toolchain: the cross compilers, the mingw sysroot, nothing of the host's ----
cat >"$work/toolchain.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
off=(
  network sql xml dbus concurrent printsupport
  opengl opengles2 vulkan direct2d direct2d1_1 icu jpeg gif ico sessionmanager
  system_zlib system_pcre2 system_png system_freetype system_harfbuzz system_jpeg
  fontconfig zstd pkg_config androiddeployqt
  # The window program sets the Fusion style.
  style_windowsvista
)
features=()
for f in "${off[@]}"; do features+=("-DFEATURE_$f=OFF"); done
features+=(
  -DINPUT_opengl=no
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON
  -DFEATURE_png=ON -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON -DFEATURE_pcre2=ON
)

say "configuring Qt $qt_version for x86_64-w64-mingw32 in $work/build"
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  "${features[@]}" >"$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; say "Qt's configuration failed (see $work/configure.log)"; exit 1; }

# ---- the build itself ----
say "building (a long job: about an hour of CPU time)"
cmake --build "$work/build" --parallel "${QUORIX_QT_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; say "Qt's build failed (see $work/build.log)"; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 ||
  { tail -n 20 "$work/install.log" >&2; say "Qt's installation failed (see $work/install.log)"; exit 1; }

# The stamp last: an interrupted build is never taken as done.
printf "%s" "$stamp" >"$prefix/$stamp_name"
if ! complete; then
  for f in "${expected[@]}"; do [[ -s $prefix/$f ]] || say "missing after the build: $f"; done
  exit 1
fi
rm -rf "$work"
say "Qt $qt_version for Windows is in $prefix"
echo "$prefix"
