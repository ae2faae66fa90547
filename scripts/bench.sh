#!/usr/bin/env bash
# make bench: every benchmark, each measured side by side against its bare baseline.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
python3 scripts/bench_backend.py "$build/tovra-headless"
python3 scripts/bench_engine.py "$build"
python3 scripts/bench_lists.py "$build/tovra-headless"
if [ -x scripts/bench-window.sh ]; then scripts/bench-window.sh "$build"; fi
python3 scripts/bench_page.py "$build"
python3 scripts/bench_events.py "$build"
python3 scripts/bench_settings_cost.py "$build"
python3 scripts/bench_working_memory.py "$build"
python3 scripts/bench_queue_memory.py "$build"
python3 scripts/bench_queue.py "$build"
python3 scripts/bench_list_view.py "$build"
