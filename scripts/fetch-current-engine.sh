#!/usr/bin/env bash
# Puts a current yt-dlp, the one Debian unstable carries, under a build folder so that the
# real-tools tests can run against it as well as against Debian 12's:
#
#   scripts/fetch-current-engine.sh [BUILD [OTHER_BUILD...]]      (default: build)
#
# gives BUILD/engines/current/yt-dlp and links each OTHER_BUILD/engines/current to it, so that
# the sanitizer build shares the one download. The package is architecture-independent Python
# and runs with Debian 12's python3. apt works from a private configuration under
# BUILD/engines/apt: the system's sources, lists and caches are never touched. Once the engine
# is there and its version recorded, nothing is fetched and nothing is printed; remove
# BUILD/engines/current to fetch anew. TOVRA_DEBIAN_MIRROR names another Debian mirror.
set -euo pipefail

build=${1:-build}
shift || true
mirror=${TOVRA_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=unstable
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
python=/usr/bin/python3

fail() {
  echo "fetch-current-engine.sh: $*" >&2
  exit 1
}

mkdir -p "$build/engines"
engines=$(cd "$build/engines" && pwd)
current=$engines/current
record=$current/package-version

ready() { [ -x "$current/yt-dlp" ] && [ -s "$record" ]; }

share() {
  local other
  for other in "$@"; do
    mkdir -p "$other/engines"
    [ "$(readlink -f "$other/engines/current")" = "$current" ] && continue
    rm -rf "$other/engines/current"
    ln -s "$current" "$other/engines/current"
  done
}

if ready; then
  share "$@"
  exit 0
fi

# ctest may start several suites that want the engine at once; one fetches, the others wait.
exec 9>"$engines/.fetch.lock"
flock 9
if ready; then
  share "$@"
  exit 0
fi

[ -r "$keyring" ] || fail "$keyring is missing (apt-get install debian-archive-keyring)"
[ -x "$python" ] || fail "$python is missing (apt-get install python3)"

apt_dir=$engines/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
echo "deb [signed-by=$keyring] $mirror $suite main" >"$apt_dir/sources.list"
: >"$apt_dir/status"
apt_options=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o Dir::Etc::sourceparts=-
  -o Dir::Etc::preferences=/dev/null
  -o Dir::Etc::preferencesparts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::State::status=$apt_dir/status"
  -o "Dir::Cache=$apt_dir/cache"
  -o Acquire::Languages=none
  -o Acquire::IndexTargets::deb::DEP-11::DefaultEnabled=false
  -o Acquire::IndexTargets::deb::Contents-deb::DefaultEnabled=false
)
# As root, apt hands downloads to the _apt user, who cannot write into a build folder.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)

work=$(mktemp -d "$engines/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/apt.log

run_apt() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "'$*' failed; the current yt-dlp comes from $mirror ($suite), which must be reachable"
  fi
}
run_apt apt-get -q "${apt_options[@]}" update
# apt-get update exits 0 even when the index could not be fetched or verified.
if grep -E '^(W|E): ' "$log" >&2; then
  fail "the $suite index from $mirror could not be fetched or verified (see above)"
fi
(cd "$work" && run_apt apt-get -q "${apt_options[@]}" download yt-dlp)

package=$(find "$work" -maxdepth 1 -name 'yt-dlp_*.deb' -print -quit)
[ -n "$package" ] || fail "apt-get download yt-dlp left no package in $work"
version=$(dpkg-deb -f "$package" Version)
dpkg-deb -x "$package" "$work/root"

# Debian 12's python3, not whichever python3 comes first on PATH, and the extracted modules ahead
# of the older yt_dlp that Debian 12's own package installs.
cat >"$work/root/yt-dlp" <<'EOF'
#!/bin/sh
root=$(dirname -- "$(readlink -f -- "$0")")
PYTHONPATH="$root/usr/lib/python3/dist-packages${PYTHONPATH:+:$PYTHONPATH}" exec /usr/bin/python3 "$root/usr/bin/yt-dlp" "$@"
EOF
chmod 755 "$work/root/yt-dlp"
if ! reported=$("$work/root/yt-dlp" --version 2>"$log"); then
  cat "$log" >&2
  fail "yt-dlp $version from $suite does not run with $python"
fi
echo "yt-dlp $version ($reported) from $mirror $suite" >"$work/root/package-version"

rm -rf "$current"
mv "$work/root" "$current"
share "$@"
