#!/usr/bin/env bash
# The power-cut sweep at length: for families 2, 3, 32, 65, 131 and 96, Write ECU of a file that
# differs from the ECU in sectors of every memory, cut by a power failure at POINTS places spread
# over the whole write (tests, erases, writes, verifies, the serial EEPROM's keep and pages); each
# cut's backup is restored onto a virtual ECU started from the memories the cut left, and must give
# back exactly what the ECU held. The suite runs the same test with 4 points a family.
#
# Usage: scripts/run-backup-sweep.sh [POINTS]   (default 40)
# Environment: BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."

POINTS=${1:-40}
BUILD_DIR=${BUILD_DIR:-build}
if [[ ! -x "$BUILD_DIR/tests/test_cli" ]]; then
  scripts/setup.sh "$BUILD_DIR" test_cli quorix-cli
fi
QUORIX_POWER_CUT_POINTS=$POINTS "$BUILD_DIR/tests/test_cli" \
  --gtest_filter='CliBackupTest.APowerCutAnywhereInAWriteIsUndoneByRestoringItsBackup'
