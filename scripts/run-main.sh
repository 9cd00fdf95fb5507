#!/usr/bin/env bash
# Sets everything up, builds the command-line program and runs the main job: Read ECU into an
# ECU file, then that file's information report. With no adapter plugged the ECU is a virtual
# EDC16 ECU (family 2); QUORIX_ADAPTER chooses another (see quorix-cli sim-profiles).
# Usage: scripts/run-main.sh [OUT.ktr]   (default: build/main-job/read.ktr)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build quorix-cli quorix_language_files

# An FTDI bridge of the kinds the adapter uses on the USB bus?
adapter_plugged() {
  local dev
  for dev in /sys/bus/usb/devices/*; do
    [[ -r $dev/idVendor && $(cat "$dev/idVendor") == 0403 ]] || continue
    case $(cat "$dev/idProduct") in 6001 | 6010 | 6014) return 0 ;; esac
  done
  return 1
}

if [[ -n ${QUORIX_ADAPTER:-} ]]; then
  adapter=$QUORIX_ADAPTER
elif adapter_plugged; then
  adapter=libftdi
else
  adapter=sim:family-2
  echo "run-main: no adapter plugged: reading the virtual EDC16 ECU ($adapter)" >&2
fi

out=${1:-build/main-job/read.ktr}
mkdir -p "$(dirname "$out")"
cli=build/src/cli/quorix-cli
"$cli" --adapter "$adapter" --yes read-ecu "$out" --brand "Volkswagen" --model "Golf V" --notes "Read by scripts/run-main.sh"
echo
echo "== File information: $out"
"$cli" info "$out"
