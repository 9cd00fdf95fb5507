#!/usr/bin/env bash
# Builds and runs the test suite under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# threaded areas (workers, command sequences, adapter driver, the USB receiver) under ThreadSanitizer.
# Slower than scripts/run-tests.sh; run it before landing changes to parsers, buffers or threads.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build >/dev/null  # packages

common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIX_BUILD_BENCH=OFF -DQUORIX_BUILD_GUI=OFF)

cmake -S . -B build-asan "${common[@]}" -DQUORIX_SANITIZE=address,undefined
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 1200

cmake -S . -B build-tsan "${common[@]}" -DQUORIX_SANITIZE=thread
cmake --build build-tsan --target test_workers test_sequences test_usb2bdm test_platform
for t in test_workers test_sequences test_usb2bdm test_platform; do
  TSAN_OPTIONS=halt_on_error=1 "build-tsan/tests/$t" --gtest_brief=1
done
