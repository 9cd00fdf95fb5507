#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan/UBSan and runs each one, one after the
# other, for a set time on its corpus (fuzz/corpus/<target without fuzz_>); new inputs that reach
# new code are added to the corpus, which the suite replays. A finding stops the script with the
# crashing input kept in build-fuzz/findings/.
#   scripts/run-fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 600 s, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true

CXX=${CXX:-clang++} cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIX_BUILD_FUZZ=ON \
  -DQUORIX_SANITIZE=address,undefined -DQUORIX_BUILD_GUI=OFF -DQUORIX_BUILD_TESTS=OFF -DQUORIX_BUILD_BENCH=OFF \
  >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
cmake --build build-fuzz --target "${targets[@]}"

mkdir -p build-fuzz/findings
for target in "${targets[@]}"; do
  corpus=fuzz/corpus/${target#fuzz_}
  mkdir -p "$corpus"
  echo "== $target: ${seconds} s on $corpus"
  start=$(date +%s)
  # One job, small inputs first; the corpus keeps only inputs that reach new code.
  nice "build-fuzz/fuzz/$target" "$corpus" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target-" 2>"build-fuzz/$target.log" || {
    echo "$target: FINDING after $(($(date +%s) - start)) s, see build-fuzz/$target.log and build-fuzz/findings/"
    exit 1
  }
  echo "$target: no finding in $(($(date +%s) - start)) s, $(grep -c '' <(ls "$corpus")) corpus inputs," \
    "$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$target.log" | grep -o '[0-9]*$') runs"
done
