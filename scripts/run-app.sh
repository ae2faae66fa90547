#!/usr/bin/env bash
# Starts the application from a build folder: `scripts/run-app.sh build`.
#
# The executable finds yt-dlp, ffmpeg, ffprobe and deno beside itself. The build links the
# system's tools and the deno that scripts/install-deps.sh fetched there; a standalone yt-dlp
# put in place of its link is kept. The settings view installs the current official yt-dlp into
# the user's data folder, which the application then prefers.
set -euo pipefail

build=${1:-build}
cd "$(dirname "$0")/.."

if [ ! -x "$build/tovra" ]; then
  echo "run-app.sh: $build/tovra is missing; build it first (make build)" >&2
  exit 1
fi
cmake -DDESTINATION="$build" -P packaging/link-tools.cmake
exec "$build/tovra"
