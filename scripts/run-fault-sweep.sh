#!/usr/bin/env bash
# The fault sweep at length: every job of every family profile, each with RUNS single faults (one
# lost, damaged, 300 ms late or 3 s late reply in turn, at positions spread over the job), then a
# table of the outcomes. The suite runs the same sweep with 12 runs a job.
#
# Usage: scripts/run-fault-sweep.sh [RUNS] [FILTER]
#   RUNS    faults per job and family (default 40)
#   FILTER  a gtest filter on the cases, e.g. '*family_2_*' (default: all)
# Environment: BUILD_DIR (default build), JOBS (parallel runs, default 2), LOG_DIR (keep the logs).
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-40}
FILTER=${2:-*}
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-2}

if [[ ! -x "$BUILD_DIR/tests/test_sweep" ]]; then
  scripts/setup.sh "$BUILD_DIR" test_sweep
fi
binary="$BUILD_DIR/tests/test_sweep"
# LOG_DIR keeps each case's output; otherwise a temporary folder is removed at the end.
if [[ -n "${LOG_DIR:-}" ]]; then
  out=$LOG_DIR
  mkdir -p "$out"
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi

# One process per case, JOBS at a time.
"$binary" --gtest_list_tests --gtest_filter="Every/FaultSweep.*/$FILTER" |
  awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}' | grep -F '/' |
  xargs -P "$JOBS" -I{} sh -c 'QUORIX_SWEEP_RUNS='"$RUNS"' "$1" --gtest_filter="$2" > "$3/$(echo "$2" | tr "/" "_").log" 2>&1 || true' \
    _ "$binary" {} "$out"

printf '%-12s %-13s %6s %8s %8s %6s\n' family job runs ok-right failed wrong
total_runs=0 total_ok=0 total_failed=0 total_wrong=0
while read -r _ family job runs ok failed wrong _; do
  runs=${runs#runs=} ok=${ok#ok=} failed=${failed#failed=} wrong=${wrong#wrong=}
  printf '%-12s %-13s %6s %8s %8s %6s\n' "$family" "$job" "$runs" "$ok" "$failed" "$wrong"
  total_runs=$((total_runs + runs)) total_ok=$((total_ok + ok))
  total_failed=$((total_failed + failed)) total_wrong=$((total_wrong + wrong))
done < <(cat "$out"/*.log | grep '^SWEEP ' | sort -V -k2,2 -k3,3)
printf '%-12s %-13s %6s %8s %8s %6s\n' all '' "$total_runs" "$total_ok" "$total_failed" "$total_wrong"

# What failed, and anything that went wrong, in full; a case that printed no line did not finish.
grep -h '^  failed: ' "$out"/*.log | sort | uniq -c | sort -rn | head -20 || true
unfinished=$(grep -L '^SWEEP ' "$out"/*.log || true)
if [[ -n "$unfinished" ]]; then
  echo "cases that did not finish:"
  for log in $unfinished; do
    echo "== $log"
    tail -20 "$log"
  done
  exit 1
fi
if grep -l 'Failure' "$out"/*.log > /dev/null 2>&1; then
  grep -h -A30 'Failure' "$out"/*.log | head -200
  exit 1
fi
