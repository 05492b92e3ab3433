#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each on its
# corpus for a given time or number of executions, one or more at a time,
# under nice. Findings land in build/fuzz/crashes/, logs in build/fuzz/logs/.
#   scripts/fuzz.sh [-t SECONDS | -n RUNS] [-j JOBS] [-w WORKERS] [TARGET...]
# Targets are named without the fuzz_ prefix (dol, disc, ...); default: all.
# -j runs that many targets at once; -w gives each target that many processes on
# one shared corpus (libFuzzer reloads it every second, so each process picks up
# what the others found), and -n is then the executions of all of them together.
# FUZZ_TIMEOUT: seconds one input may take before it counts as a hang (60; under nice
# on a busy machine allow more).
# Exit status 1 when any target found a crash, a hang, a leak or ran out of memory.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60 runs= jobs=1 workers=1
while getopts "t:n:j:w:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    n) runs=$OPTARG ;;
    j) jobs=$OPTARG ;;
    w) workers=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build=build/fuzz
launcher=()
# ccache, where the machine has it, spares rebuilding unchanged objects.
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUMBROOK_FUZZ=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/tests/fuzz/fuzz_*; do targets+=("${exe##*/fuzz_}"); done
fi
mkdir -p "$build/logs" "$build/crashes"

# One process of a target: new cases go to corpus/<target>, the seeds are read only.
run_worker() {
  local t=$1 log=$2 limit
  if [ -n "$runs" ]; then limit=(-runs=$(((runs + workers - 1) / workers))); else limit=(-max_total_time="$seconds"); fi
  # close_fd_mask keeps the parsers' log lines out; libFuzzer and the sanitizers still report.
  nice -n 19 "$build/tests/fuzz/fuzz_$t" "$build/corpus/$t" "$build/seeds/fuzz_$t" "${limit[@]}" \
    -close_fd_mask=3 -timeout="${FUZZ_TIMEOUT:-60}" -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$t-" >"$log" 2>&1
}

# One target, in $workers processes: their executions added up, the longest run's time.
run_one() {
  local t=$1 w logs=() pids=() bad=0 execs secs
  # Targets without made seeds start from an empty corpus.
  mkdir -p "$build/corpus/$t" "$build/seeds/fuzz_$t"
  for ((w = 0; w < workers; w++)); do
    if [ "$workers" -eq 1 ]; then logs+=("$build/logs/$t.log"); else logs+=("$build/logs/$t.$w.log"); fi
    run_worker "$t" "${logs[w]}" &
    pids+=($!)
  done
  for w in "${!pids[@]}"; do wait "${pids[w]}" || bad=1; done
  if [ "$bad" -eq 0 ]; then
    execs=$(awk '/stat::number_of_executed_units/{n += $2} END{print n}' "${logs[@]}")
    secs=$(grep -ho 'Done [0-9]* runs in [0-9]* second' "${logs[@]}" | awk '{s = $5 > s ? $5 : s} END{print s}')
    local by=
    [ "$workers" -eq 1 ] || by=" by $workers processes"
    echo "fuzz: $t: ${execs:-?} executions$by in ${secs:-?} s, clean"
  else
    echo "fuzz: $t: FAILED, see ${logs[*]} and $build/crashes/$t-*"
    grep -m 3 -E 'ERROR|SUMMARY|runtime error' "${logs[@]}" || true
    return 1
  fi
}

failed=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
