#!/usr/bin/env bash
# Renders the main window after ON on a virtual family-2 ECU, the family chooser, the about box,
# the Save ECU Data dialog of a Read ECU and the file information dialog with the file it wrote
# to docs/*.png on the offscreen platform (docs/*-200.png at 200% scaling), and the program's
# mark as the Windows icon packaging/windows/quorix.ico. (docs/windows-main-window.png comes from
# scripts/run-windows-tests.sh --window, under Wine.)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
scripts/setup.sh "$BUILD_DIR" render-screens render-icon
export QT_QPA_PLATFORM=offscreen QUORIX_SETTINGS=memory
"$BUILD_DIR"/tools/render-screens docs languages
QT_SCALE_FACTOR=2 "$BUILD_DIR"/tools/render-screens docs languages -200
"$BUILD_DIR"/tools/render-icon packaging/windows/quorix.ico
