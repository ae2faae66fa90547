#!/usr/bin/env bash
# make bench: every benchmark, each measured side by side against its bare baseline.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
python3 scripts/bench_backend.py "$build/tovra-headless"
python3 scripts/bench_engine.py "$build"
if [ -x scripts/bench-window.sh ]; then scripts/bench-window.sh "$build"; fi
python3 scripts/bench_page.py "$build"
python3 scripts/bench_events.py "$build"
python3 scripts/bench_queue.py "$build"
