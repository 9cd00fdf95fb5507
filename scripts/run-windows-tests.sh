#!/usr/bin/env bash
# Builds the Windows programs (scripts/build-windows.sh) and runs them under Wine: the Windows test
# programs, then a smoke run of quorix-cli.exe reading a virtual ECU whose file report must match
# the Linux build's line for line (the user identifier, date and time aside), once on the
# simulator built into the program and once through Quorix.dll beside the unpacked package; and
# without any D2XX library, where the adapter must be "not Found", never a crash.
# Installs Wine when missing (as root). Wine's own files live in the build folder (wine-prefix).
# Usage: scripts/run-windows-tests.sh [--platform]
#        --platform: build and run only the platform layer's test program, then the smoke run
#        QUORIX_WINDOWS_BUILD=DIR builds in DIR instead of build-windows
set -euo pipefail
cd "$(dirname "$0")/.."

PROGRAMS_REGEX=""
TARGETS=()
if [[ ${1:-} == --platform ]]; then
  PROGRAMS_REGEX="^test_platform$"
  TARGETS=(quorix-cli quorix_language_files quorix-simd2xx test_platform)
fi

missing=()
for p in wine wine64; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "run-windows-tests: missing packages: ${missing[*]}" >&2
    echo "run-windows-tests: run this script as root (or with sudo) once to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

WIN=${QUORIX_WINDOWS_BUILD:-build-windows}
scripts/build-windows.sh "$WIN" "${TARGETS[@]}"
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

ctest_args=(--test-dir "$WIN" --output-on-failure -j "$(nproc)" --timeout 900)
[[ -n $PROGRAMS_REGEX ]] && ctest_args+=(-R "$PROGRAMS_REGEX")
ctest "${ctest_args[@]}"

# ---- smoke run ----
smoke="$WIN/smoke"
rm -rf "$smoke"
mkdir -p "$smoke/unpacked"
(cd "$smoke/unpacked" && cmake -E tar xf ../../quorix-cli-windows-x64.zip)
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
  wine unpacked/quorix-cli-windows-x64/quorix-cli.exe --adapter sim:family-2 read-ecu windows.ktr \
    >windows-read.txt 2>&1 || fail "quorix-cli.exe could not read the virtual ECU (windows-read.txt)"
  wine unpacked/quorix-cli-windows-x64/quorix-cli.exe info windows.ktr >windows-info-raw.txt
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
  QUORIX_SETTINGS=memory wine unpacked/quorix-cli-windows-x64/quorix-cli.exe identify >no-library.txt 2>&1 || status=$?
  [[ $status == 1 ]] || fail "without a D2XX library quorix-cli.exe ended with status $status (no-library.txt)"
  grep -q "Duz555/6 Arezudaze not Found" no-library.txt || fail "without a D2XX library: no 'not Found' message"

  # The vendor-library path: the simulator's D2XX library as Quorix.dll beside the program.
  cp ../src/simd2xx/quorix-simd2xx.dll unpacked/quorix-cli-windows-x64/Quorix.dll
  QUORIX_SETTINGS=memory wine unpacked/quorix-cli-windows-x64/quorix-cli.exe read-ecu "d2xx-caff$(printf '\303\250').ktr" \
    >d2xx-read.txt 2>&1 || fail "quorix-cli.exe could not read through Quorix.dll (d2xx-read.txt)"
  QUORIX_SETTINGS=memory wine unpacked/quorix-cli-windows-x64/quorix-cli.exe info "d2xx-caff$(printf '\303\250').ktr" |
    report | diff -u linux-info.txt - || fail "the file read through Quorix.dll differs"
)
echo "run-windows-tests: smoke run passed (the file reports match the Linux build's)"
