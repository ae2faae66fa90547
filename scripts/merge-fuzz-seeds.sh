#!/usr/bin/env bash
# Adds to tests/fuzz/seeds what the fuzz runs in a build folder found, minimised: only inputs
# that reach code no kept seed reaches (-merge=1 counting edges, not how often each one runs,
# which keeps a few hundred small files per target). The hand-written seeds stay as they are.
#
#   scripts/merge-fuzz-seeds.sh BUILD     (after scripts/run-fuzzers.sh BUILD SECONDS)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
seeds=$(cd "$(dirname "$0")/../tests/fuzz/seeds" && pwd)

for fuzzer in "$build"/tests/*_fuzzer; do
  name=$(basename "$fuzzer")
  [ -d "$build/fuzz-corpus/$name" ] || continue
  mkdir -p "$seeds/$name"
  before=$(find "$seeds/$name" -type f | wc -l)
  "$fuzzer" -merge=1 -use_counters=0 -max_len=4096 "$seeds/$name" "$build/fuzz-corpus/$name" \
    >"$build/$name.merge.log" 2>&1 || { tail -20 "$build/$name.merge.log"; exit 1; }
  echo "$name: $before seeds, now $(find "$seeds/$name" -type f | wc -l)"
done
