#!/usr/bin/env bash
# Runs every fuzz target for a bounded time from its seed corpus. A crash fails the run and
# leaves the reproducer in the build folder.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-20}
seeds=$(cd "$(dirname "$0")/../tests/fuzz/seeds" && pwd)

for fuzzer in "$build"/tests/*_fuzzer; do
  name=$(basename "$fuzzer")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  [ -d "$seeds/$name" ] && cp -n "$seeds/$name"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  (cd "$build" && "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=0 "$corpus" 2>"$build/$name.log") || { tail -40 "$build/$name.log"; exit 1; }
done
