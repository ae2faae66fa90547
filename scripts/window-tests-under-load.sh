#!/bin/bash
# Runs the window suites (CTest's `window` and `e2e` labels) several times in a row, pinned to a
# few cores, while a CPU load keeps other cores busy: a user's desktop is at least that busy, and
# a wait that holds only on a quiet machine shows up here. Not part of CI.
#
#   scripts/window-tests-under-load.sh [-n RUNS] [-t TEST_CPUS] [-l LOAD_CPUS] [-b BUILD] [-o LOGS] [-- COMMAND...]
#
#   -n RUNS       how many runs, one after the other (5); all are run, and the script fails if one did
#   -t TEST_CPUS  the cores the runs are pinned to, as taskset takes them (the last five)
#   -l LOAD_CPUS  the cores the load runs on (the ones before those); "none" for no load of ours
#   -b BUILD      the build folder whose window suites are run, and whose screen reader logs are kept (build)
#   -o LOGS       where each run's output goes (BUILD/under-load)
#   COMMAND       run this in place of the window suites, for example `scripts/test-in-root.sh trixie`
#
# The load is stress-ng, one CPU worker per load core; LOAD_COMMAND, when set, is run over and
# over on those cores instead (for example LOAD_COMMAND='make -C ../other-tree test', a second
# build). Each run's output goes to LOGS/run-N.log, with what the screen reader test left in BUILD
# (Orca's log and transcripts) beside it when a run failed. For the Debian 13 root:
#
#   sudo scripts/window-tests-under-load.sh -b /var/cache/tovra-build-roots/work/trixie/build \
#     -o build/under-load-trixie -- scripts/test-in-root.sh trixie
set -euo pipefail

source_root=$(cd "$(dirname "$0")/.." && pwd)
cores=$(nproc --all)
runs=5
build=build
test_cpus=
load_cpus=
logs=
while getopts 'n:t:l:b:o:h' option; do
  case $option in
    n) runs=$OPTARG ;;
    t) test_cpus=$OPTARG ;;
    l) load_cpus=$OPTARG ;;
    b) build=$OPTARG ;;
    o) logs=$OPTARG ;;
    *) sed -n '2,22s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ "${1:-}" != -- ] || shift

if [ -z "$test_cpus" ]; then
  if [ "$cores" -ge 6 ]; then test_cpus=$((cores - 5))-$((cores - 1)); else test_cpus=$((cores / 2))-$((cores - 1)); fi
fi
if [ -z "$load_cpus" ]; then
  first_test_cpu=${test_cpus%%[-,]*}
  if [ "$first_test_cpu" -gt 0 ]; then load_cpus=0-$((first_test_cpu - 1)); else load_cpus=none; fi
fi

# The number of cores in a taskset list such as 0-3,7.
count_cpus() {
  local total=0 part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then total=$((total + ${part#*-} - ${part%-*} + 1)); else total=$((total + 1)); fi
  done
  echo "$total"
}

cd "$source_root"
[[ $build == /* ]] || build=$source_root/$build
if [ $# -eq 0 ]; then
  if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "window-tests-under-load.sh: no build in $build; run make build and make current-engine first" >&2
    exit 1
  fi
  set -- sh -c 'cd "$1" && ctest --output-on-failure -j2 -L "window|e2e"' sh "$build"
fi
logs=${logs:-$build/under-load}
[[ $logs == /* ]] || logs=$source_root/$logs
mkdir -p "$logs"

load_pid=
stop_load() {
  # The load's own process group, and nothing else.
  if [ -n "$load_pid" ]; then kill -TERM -- "-$load_pid" 2>/dev/null || true; wait "$load_pid" 2>/dev/null || true; fi
}
trap stop_load EXIT
trap 'exit 130' INT TERM

if [ "$load_cpus" != none ]; then
  if [ -n "${LOAD_COMMAND:-}" ]; then
    # shellcheck disable=SC2016
    setsid taskset -c "$load_cpus" sh -c 'while :; do sh -c "$1" >/dev/null 2>&1; done' sh "$LOAD_COMMAND" &
    load="LOAD_COMMAND over and over"
  else
    if ! command -v stress-ng >/dev/null; then
      echo "window-tests-under-load.sh: stress-ng is missing; scripts/install-deps.sh installs it" >&2
      exit 1
    fi
    setsid taskset -c "$load_cpus" stress-ng --cpu "$(count_cpus "$load_cpus")" --quiet &
    load="stress-ng, $(count_cpus "$load_cpus") CPU workers"
  fi
  load_pid=$!
  echo "load: $load on cores $load_cpus"
fi
echo "runs: $runs of '$*' on cores $test_cpus; logs in $logs"

failed=0
for run in $(seq 1 "$runs"); do
  log=$logs/run-$run.log
  started=$(date +%s)
  if taskset -c "$test_cpus" "$@" >"$log" 2>&1; then
    result=passed
  else
    result=FAILED
    failed=$((failed + 1))
    for left in orca-debug.log orca-transcript.txt orca-transcript-first-start.txt; do
      [ ! -f "$build/$left" ] || cp "$build/$left" "$logs/run-$run-$left"
    done
  fi
  summary=$(grep -E 'tests passed|tests failed' "$log" | tail -n 1 || true)
  echo "run $run: $result in $(($(date +%s) - started)) s${summary:+ ($summary)}"
  [ "$result" = passed ] || grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|Not Run)\)' "$log" || true
done
echo "$((runs - failed)) of $runs runs passed"
[ "$failed" -eq 0 ]
