#!/usr/bin/env bash
# Starts the application from a build folder: `scripts/run-app.sh build`.
#
# The executable finds yt-dlp, ffmpeg and ffprobe beside itself. The build links the system's
# tools there; a standalone yt-dlp release put in place of its link is kept (and can update
# itself from the settings view).
set -euo pipefail

build=${1:-build}
cd "$(dirname "$0")/.."

if [ ! -x "$build/tovra" ]; then
  echo "run-app.sh: $build/tovra is missing; build it first (make build)" >&2
  exit 1
fi
cmake -DDESTINATION="$build" -P packaging/link-tools.cmake
exec "$build/tovra"
