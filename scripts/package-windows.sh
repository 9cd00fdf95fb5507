#!/usr/bin/env bash
# Packs the Windows build with its window program (scripts/build-windows.sh --window runs this):
#   quorix-windows-x64.zip       quorix.exe, quorix-cli.exe, the Qt DLLs and the windows platform
#                                plugin they load, the mingw runtime DLLs, languages\, Qt's own
#                                translations with qt.conf, README.txt
#   Quorix-Setup-VERSION-x64.exe the same files in an NSIS installer (Program Files\Velmara\Quorix)
# and checks that every DLL each program and plugin imports is in the package or is a DLL of
# Windows itself.
# Usage: scripts/package-windows.sh BUILD_DIR QT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:?usage: scripts/package-windows.sh BUILD_DIR QT_DIR}
QT=${2:?usage: scripts/package-windows.sh BUILD_DIR QT_DIR}

full_version=$(sed -n 's/^project(Quorix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The three-part version the user sees (the fourth is the build number).
version=${full_version%.*}
package=quorix-windows-x64
stage="$BUILD_DIR/package/$package"
setup="Quorix-Setup-$version-x64.exe"
rm -rf "$BUILD_DIR/package" "$BUILD_DIR/$package.zip" "$BUILD_DIR/$setup"
mkdir -p "$stage/languages" "$stage/platforms"

strip() { x86_64-w64-mingw32-strip -o "$2" "$1"; }
# Without their debugging information: a quarter of the size.
strip "$BUILD_DIR/src/app/quorix.exe" "$stage/quorix.exe"
strip "$BUILD_DIR/src/cli/quorix-cli.exe" "$stage/quorix-cli.exe"
for module in Core Gui Widgets; do strip "$QT/bin/Qt6$module.dll" "$stage/Qt6$module.dll"; done
strip "$QT/plugins/platforms/qwindows.dll" "$stage/platforms/qwindows.dll"
# The C++ runtime of the posix-threads compiler, which Qt and quorix.exe share.
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
for dll in "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll; do
  strip "$dll" "$stage/$(basename "$dll")"
done
cp languages/Lang*.ini "$stage/languages/"
# Qt's own texts (standard buttons, file dialogs) in each language the program has, from Debian's
# translations; qt.conf makes Qt look for them (and its plugins) beside the program.
mkdir -p "$stage/translations"
for locale in $(sed -n 's/^Locale=\([A-Za-z_]*\).*/\1/p' languages/Lang*.ini | tr -d '\r' | sort -u); do
  qm=/usr/share/qt6/translations/qtbase_$locale.qm
  [[ $locale == en ]] && continue  # Qt's texts are English already
  [[ -f $qm ]] || { echo "package-windows: no $qm (Debian package qt6-translations-l10n)" >&2; exit 1; }
  cp "$qm" "$stage/translations/"
done
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$stage/qt.conf"
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"

scripts/check-windows-dlls.sh "$stage"

(cd "$BUILD_DIR/package" && cmake -E tar cf "../$package.zip" --format=zip "$package")
echo "build-windows: $BUILD_DIR/$package.zip"

# The installer takes the staged files as they are; the uninstaller removes exactly those.
nsis="$BUILD_DIR/package/nsis"
mkdir -p "$nsis"
(
  cd "$stage"
  find . -type f | sed 's|^\./||' | sort | while read -r f; do
    dir=$(dirname "$f")
    out='$INSTDIR'
    [[ $dir == . ]] || out="\$INSTDIR\\${dir//\//\\}"
    printf 'SetOutPath "%s"\nFile "%s"\n' "$out" "$PWD/$f"
  done
) >"$nsis/install-files.nsh"
(
  cd "$stage"
  find . -type f | sed 's|^\./||' | sort | while read -r f; do printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"; done
  find . -type d ! -name . | sed 's|^\./||' | sort -r | while read -r d; do printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"; done
) >"$nsis/uninstall-files.nsh"
size_kb=$(du -sk "$stage" | cut -f1)
makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION="$version" -DFULL_VERSION="$full_version" \
  -DFILES="$PWD/$nsis" -DSIZE_KB="$size_kb" -DOUTFILE="$PWD/$BUILD_DIR/$setup" packaging/windows/quorix.nsi
echo "build-windows: $BUILD_DIR/$setup"
