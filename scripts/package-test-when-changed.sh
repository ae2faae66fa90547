#!/bin/bash
# For CI: `make package-test` when what the package is made of changed since the last run that
# passed on this machine, or when that run is a week old (Debian's archive moves on, and the
# application's code may start other programs without any packaging file changing).
#
# CI starts from a fresh clone, so the record of the last pass is kept outside it, in
# $TOVRA_CI_STATE (default ~/.cache/tovra-ci), as are the roots of each release and apt's
# downloaded packages (scripts/roots.sh: /var/cache/tovra-build-roots).
set -euo pipefail
cd "$(dirname "$0")/.."

state=${TOVRA_CI_STATE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovra-ci}
record=$state/package-test.passed
max_age_days=7

# The install rules, the packaging files, the libraries the build links (all CMake files), the
# tools the build machine has, and the test itself.
inputs=(packaging debian '*CMakeLists.txt' '*.cmake' Makefile scripts/install-deps.sh scripts/roots.sh
        scripts/build-packages.sh scripts/package-test.sh scripts/package-test-when-changed.sh
        tests/package tests/stream)
digest=$({ git ls-files -z -- "${inputs[@]}"; git ls-files -z --others --exclude-standard -- "${inputs[@]}"; } |
  sort -z -u | xargs -0 sha256sum | sha256sum | cut -d ' ' -f 1)

if [ -f "$record" ] && [ "$(cat "$record")" = "$digest" ] &&
   [ -z "$(find "$record" -mtime +$((max_age_days - 1)))" ]; then
  echo "package-test: skipped; the packaging inputs are those of the run that passed on $(date -r "$record" +%F)"
  exit 0
fi

mkdir -p "$state"
make --no-print-directory package-test
echo "$digest" >"$record"
