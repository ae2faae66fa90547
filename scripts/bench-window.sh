#!/usr/bin/env bash
# The window benchmark: start-up and idle memory of tovra against a bare WebKitGTK window,
# side by side in one run. `scripts/bench-window.sh build`; TOVRA_BENCH_ROUNDS sets the rounds.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
python3 scripts/bench_window.py "$build"
