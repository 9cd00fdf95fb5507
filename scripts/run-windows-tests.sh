#!/usr/bin/env bash
# Builds the Windows programs (scripts/build-windows.sh) and runs them under Wine: the Windows test
# programs, then a smoke run of quorix-cli.exe reading a virtual ECU whose file report must match
# the Linux build's line for line (the user identifier, date and time aside), once on the
# simulator built into the program and once through Quorix.dll beside the unpacked package; and
# without any D2XX library, where the adapter must be "not Found", never a crash.
# --window adds the window program: its QtTest tests under Wine on the offscreen platform, then
# quorix.exe itself under Wine on Xvfb driven by X input (tests/e2e/quorix_wine_xdotool.py: Read
# ECU and Write ECU on a virtual ECU and through Quorix.dll, one copy only, the installer's silent
# install and uninstall), which also takes docs/windows-main-window.png; and the checks of
# scripts/build-windows-qt.sh on bad Qt caches (tests/scripts/windows-qt-cache-test.sh).
# Installs Wine (and for --window Xvfb, xdotool and the screenshot tools) when missing (as root).
# Wine's own files live in the build folder (wine-prefix).
# Usage: scripts/run-windows-tests.sh [--platform] [--window]
#        --platform: build and run only the platform layer's test program (and with --window the
#                    window's tests), then the smoke run
#        QUORIX_WINDOWS_BUILD=DIR builds in DIR instead of build-windows
set -euo pipefail
cd "$(dirname "$0")/.."

PLATFORM=0
WINDOW=0
for argument in "$@"; do
  case $argument in
    --platform) PLATFORM=1 ;;
    --window) WINDOW=1 ;;
    *)
      echo "usage: scripts/run-windows-tests.sh [--platform] [--window]" >&2
      exit 2
      ;;
  esac
done

PROGRAMS_REGEX=""
TARGETS=()
if ((PLATFORM)); then
  PROGRAMS_REGEX="^test_platform$"
  TARGETS=(quorix-cli quorix_language_files quorix-simd2xx test_platform)
  if ((WINDOW)); then
    PROGRAMS_REGEX+="|^gui\\."
    TARGETS+=(quorix test_gui_MainWindow test_gui_CommandsWindow test_gui_MemoryMap)
  fi
fi

PACKAGES=(wine wine64)
((WINDOW)) && PACKAGES+=(xvfb xauth xdotool x11-apps netpbm fonts-dejavu-core python3)
. scripts/install-packages.sh
install_packages run-windows-tests "${PACKAGES[@]}"

WIN=${QUORIX_WINDOWS_BUILD:-build-windows}
build=()
((WINDOW)) && build=(--window)
scripts/build-windows.sh "${build[@]}" "$WIN" "${TARGETS[@]}"
# The Linux program the smoke run compares with, with its language files beside it as the
# Windows package has them (without them its report's labels are the built-in ones).
scripts/setup.sh build quorix-cli quorix_language_files

export WINEPREFIX="$PWD/$WIN/wine-prefix"
export WINEDEBUG=-all
# No .NET or HTML engine to offer to install: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "run-windows-tests: creating the Wine prefix (once)"
  wineboot --init >/dev/null 2>&1
fi
wineserver --wait 2>/dev/null || true
# The Wine server of the tests and Wine's own services, started first and away from any output:
# started by a test program they keep its output open, and ctest waits for them until they end.
wineserver --persistent </dev/null >/dev/null 2>&1
env -u DISPLAY wine cmd /c exit </dev/null >/dev/null 2>&1
trap 'wineserver --kill 2>/dev/null || true' EXIT

ctest_args=(--test-dir "$WIN" --output-on-failure -j "$(nproc)" --timeout 900)
[[ -n $PROGRAMS_REGEX ]] && ctest_args+=(-R "$PROGRAMS_REGEX")
# Without a display: the window's tests use the offscreen platform.
env -u DISPLAY ctest "${ctest_args[@]}"

# ---- smoke run ----
smoke="$WIN/smoke"
rm -rf "$smoke"
mkdir -p "$smoke/unpacked"
package=quorix-cli-windows-x64
((WINDOW)) && package=quorix-windows-x64
(cd "$smoke/unpacked" && cmake -E tar xf "../../$package.zip")
if ((WINDOW)); then
  # Every DLL the programs and the plugin import is in the zip (or part of Windows), and the
  # check would see one missing.
  scripts/check-windows-dlls.sh "$smoke/unpacked/$package"
  cp -r "$smoke/unpacked/$package" "$smoke/incomplete"
  rm "$smoke/incomplete/libstdc++-6.dll"
  if scripts/check-windows-dlls.sh "$smoke/incomplete" 2>"$smoke/incomplete.txt" ||
    ! grep -q "quorix.exe imports libstdc++-6.dll" "$smoke/incomplete.txt"; then
    echo "run-windows-tests: the DLL check missed a DLL taken out of the package" >&2
    exit 1
  fi
fi
linux_cli="$PWD/build/src/cli/quorix-cli"

# The report without what differs from run to run: the user identifier, date and time.
report() { tr -d '\r' | sed -e 's/User ID: .*/User ID: -/' -e 's/^Date: .*/Date: -/' -e 's/^Time: .*/Time: -/'; }

fail() {
  echo "run-windows-tests: smoke run FAILED: $*" >&2
  exit 1
}

(
  cd "$smoke"
  QUORIX_SETTINGS=memory "$linux_cli" --adapter sim:family-2 read-ecu linux.ktr >linux-read.txt 2>&1 ||
    fail "the Linux build could not read the virtual ECU"
  QUORIX_SETTINGS=memory "$linux_cli" info linux.ktr | report >linux-info.txt

  # The Windows program with its settings in the (Wine) registry.
  wine unpacked/$package/quorix-cli.exe --adapter sim:family-2 read-ecu windows.ktr \
    >windows-read.txt 2>&1 || fail "quorix-cli.exe could not read the virtual ECU (windows-read.txt)"
  wine unpacked/$package/quorix-cli.exe info windows.ktr >windows-info-raw.txt
  report <windows-info-raw.txt >windows-info.txt
  diff -u linux-info.txt windows-info.txt || fail "the Windows file report differs from the Linux one"
  # Each program reads the other's file alike.
  QUORIX_SETTINGS=memory "$linux_cli" info windows.ktr | report | diff -u linux-info.txt - ||
    fail "the Linux build reports the Windows file differently"
  # The user identifier in the file is the one kept where the window program's QSettings keeps it.
  id=$(tr -d '\r' <windows-info-raw.txt | sed -n 's/.*User ID: //p')
  wine reg query 'HKCU\Software\Velmara\Quorix' /v DozUve16UserId | tr -d '\r' | grep -q "REG_SZ *$id\$" ||
    fail "the user identifier $id is not in HKCU\\Software\\Velmara\\Quorix"

  # No Quorix.dll beside the program and no ftd2xx.dll in the system: the adapter is not found,
  # said in the program's words, and the program ends as after any failed job.
  status=0
  QUORIX_SETTINGS=memory wine unpacked/$package/quorix-cli.exe identify >no-library.txt 2>&1 || status=$?
  [[ $status == 1 ]] || fail "without a D2XX library quorix-cli.exe ended with status $status (no-library.txt)"
  grep -q "Duz555/6 Arezudaze not Found" no-library.txt || fail "without a D2XX library: no 'not Found' message"

  # The vendor-library path: the simulator's D2XX library as Quorix.dll beside the program.
  cp ../src/simd2xx/quorix-simd2xx.dll unpacked/$package/Quorix.dll
  QUORIX_SETTINGS=memory wine unpacked/$package/quorix-cli.exe read-ecu "d2xx-caff$(printf '\303\250').ktr" \
    >d2xx-read.txt 2>&1 || fail "quorix-cli.exe could not read through Quorix.dll (d2xx-read.txt)"
  QUORIX_SETTINGS=memory wine unpacked/$package/quorix-cli.exe info "d2xx-caff$(printf '\303\250').ktr" |
    report | diff -u linux-info.txt - || fail "the file read through Quorix.dll differs"
)
echo "run-windows-tests: smoke run passed (the file reports match the Linux build's)"
wineserver --kill 2>/dev/null || true
wineserver --wait 2>/dev/null || true

if ((WINDOW)); then
  # Bad Qt caches are not used and a failed source fetch says why (nothing is built).
  tests/scripts/windows-qt-cache-test.sh "$(scripts/build-windows-qt.sh --check 2>/dev/null)"
  # The Wine server above, started without a display, has ended: the X run starts its own.
  python3 tests/e2e/quorix_wine_xdotool.py --build "$WIN" --package "$WIN/$package.zip" \
    --setup "$(ls "$WIN"/Quorix-Setup-*-x64.exe)" --linux-cli "$PWD/build/src/cli/quorix-cli" \
    --screenshot docs/windows-main-window.png
fi
