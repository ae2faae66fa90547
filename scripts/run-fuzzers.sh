#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from the seeds kept in tests/fuzz/seeds
# (and from what earlier runs in this build folder found). A crash fails the run and leaves
# the reproducer in the build folder.
#
#   scripts/run-fuzzers.sh BUILD [SECONDS_PER_TARGET] [PARALLEL_TARGETS]
#
# Inputs may be up to 4096 bytes: enough for JSON nested far beyond the readers' depth limit
# (64 levels), for long links and for yt-dlp's longer lines.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-20}
parallel=${3:-2}
fuzz_dir=$(cd "$(dirname "$0")/../tests/fuzz" && pwd)

run_one() {
  local fuzzer=$1 name corpus
  name=$(basename "$fuzzer")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  [ -d "$fuzz_dir/seeds/$name" ] && cp -n "$fuzz_dir/seeds/$name"/* "$corpus"/ 2>/dev/null || true
  local options=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  [ -f "$fuzz_dir/$name.dict" ] && options+=(-dict="$fuzz_dir/$name.dict")
  if (cd "$build" && "$fuzzer" "${options[@]}" "$corpus" >"$build/$name.log" 2>&1); then
    echo "fuzzed $name for ${seconds}s: $(grep -o 'cov: [0-9]* ft: [0-9]*' "$build/$name.log" | tail -1)," \
         "$(grep -o 'number_of_executed_units: [0-9]*' "$build/$name.log" | grep -o '[0-9]*') runs"
  else
    echo "FAILED: $name (log $build/$name.log)"
    tail -40 "$build/$name.log"
    return 1
  fi
}

# Targets run side by side, as many at a time as cores are given; each one runs its full time
# even when another fails, so one run reports every failing target.
running=0
failed=0
for fuzzer in "$build"/tests/*_fuzzer; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$fuzzer" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
