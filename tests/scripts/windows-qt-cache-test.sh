#!/usr/bin/env bash
# scripts/build-windows-qt.sh on bad caches, without building anything: a Qt cache without its
# stamp, with another stamp or with a file missing is not used; a copy of the complete one is; a
# source fetch that fails names the package and apt's reason in one line and ends non-zero.
# Needs the complete Qt in the cache (scripts/run-windows-tests.sh --window runs this after it).
# Usage: tests/scripts/windows-qt-cache-test.sh QT_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
qt=${1:?usage: tests/scripts/windows-qt-cache-test.sh QT_DIR}
name=$(basename "$qt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "windows-qt-cache-test: FAILED: $*" >&2
  exit 1
}
# A cache folder holding a copy of the Qt (links to its files: nothing is copied).
cache() {
  mkdir -p "$work/$1"
  cp -rs "$qt" "$work/$1/$name"
  rm "$work/$1/$name/.quorix-qt-stamp"
  cp "$qt/.quorix-qt-stamp" "$work/$1/$name/.quorix-qt-stamp"
}

cache complete
QUORIX_QT_CACHE="$work/complete" scripts/build-windows-qt.sh --check >"$work/out.txt" 2>/dev/null ||
  fail "a complete copy of the Qt is not taken"
[[ $(<"$work/out.txt") == "$work/complete/$name" ]] || fail "the Qt's folder is not printed"

mkdir -p "$work/empty"
cache no-stamp
rm "$work/no-stamp/$name/.quorix-qt-stamp"
cache other-stamp
printf 'qt6-base 6.4.2+dfsg-10 x86_64-w64-mingw32 0000' >"$work/other-stamp/$name/.quorix-qt-stamp"
cache no-plugin
rm "$work/no-plugin/$name/plugins/platforms/qwindows.dll"
cache empty-dll
rm "$work/empty-dll/$name/bin/Qt6Widgets.dll"
: >"$work/empty-dll/$name/bin/Qt6Widgets.dll"
for broken in empty no-stamp other-stamp no-plugin empty-dll; do
  if QUORIX_QT_CACHE="$work/$broken" scripts/build-windows-qt.sh --check 2>/dev/null; then
    fail "the Qt cache '$broken' is taken as complete"
  fi
done

# An archive that cannot be reached: the script stops at the fetch, before building anything.
status=0
QUORIX_QT_CACHE="$work/other-stamp" QUORIX_DEBIAN_MIRROR=http://archive.invalid/debian \
  timeout 300 scripts/build-windows-qt.sh >"$work/fetch.out" 2>"$work/fetch.err" || status=$?
[[ $status == 1 ]] || fail "a failed fetch ended with status $status, not 1"
[[ ! -s $work/fetch.out ]] || fail "a failed fetch printed a Qt folder"
grep -q "cannot fetch the source package qt6-base=.*archive.invalid.*: .*archive.invalid" "$work/fetch.err" ||
  fail "a failed fetch does not say which package and why: $(cat "$work/fetch.err")"
[[ $(grep -c "cannot fetch" "$work/fetch.err") == 1 ]] || fail "a failed fetch says more than one line"
echo "windows-qt-cache-test: passed (bad Qt caches are rebuilt, a failed fetch says why)"
