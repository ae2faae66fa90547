#!/bin/bash
# Checks each release's Debian package the way a user meets it, in clean roots of that release
# (scripts/roots.sh): lintian of the release must report no error or warning and appstreamcli
# must pass the metadata; then in a clean minimal root `apt-get install ./tovra_….deb` installs
# it with everything it depends on, tests/package/test_installed_package.py runs the installed
# application (headless, a 360p download with the release's own yt-dlp and FFmpeg, and a window
# under Xvfb), and `apt-get purge` has to take every file of ours away again.
#
#   scripts/package-test.sh [SUITE...]     (make package-test; needs root; default bookworm trixie)
#
# The package of SUITE is build/packages/SUITE/tovra_*.deb (make packages). The releases are
# tested at once, each in its own roots, with a log each in build/packages/logs/. The roots and
# apt's downloads are cached outside the clone (scripts/roots.sh), so a second run needs no
# network but for newer versions; MIRROR and the other variables there choose another
# distribution's archive.
set -euo pipefail

test_user=tester
# Test-only packages, installed after the package and its dependencies.
test_packages=(xvfb x11-utils)
workspace=/srv/package-test  # inside the root

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test.sh: needs root (mmdebstrap, chroot, mount); run it with sudo" >&2
  exit 1
fi
source_root=$(cd "$(dirname "$0")/.." && pwd)
out=$source_root/build/packages
# shellcheck source=roots.sh
source "$source_root/scripts/roots.sh"
[ $# -gt 0 ] || set -- bookworm trixie
for suite in "$@"; do
  if ! compgen -G "$out/$suite/tovra_*.deb" >/dev/null; then
    echo "package-test.sh: no tovra_*.deb in build/packages/$suite; run make packages first" >&2
    exit 1
  fi
done
roots_enter_namespace "$@"
export TOVRA_PACKAGE_TEST_STARTED=${TOVRA_PACKAGE_TEST_STARTED:-$(date +%s)}

step() { printf '\n== %s (%ss)\n' "$*" "$(($(date +%s) - TOVRA_PACKAGE_TEST_STARTED))"; }

# --- Lintian and appstreamcli of the release ------------------------------------------------------

lint() {
  local deb=$1
  step "lintian and appstreamcli of $suite: $(basename "$deb")"
  root=$out/.roots/$suite-lint
  roots_unpack "$(roots_make minbase "$suite" lintian appstream)" "$root" 2g
  mkdir -p "$root$workspace"
  cp "$deb" "$root$workspace/"
  roots_run "$root" lintian --fail-on error,warning "$workspace/$(basename "$deb")"
  roots_run "$root" dpkg-deb -x "$workspace/$(basename "$deb")" "$workspace/files"
  roots_run "$root" sh -c "appstreamcli validate --no-net $workspace/files/usr/share/metainfo/*.metainfo.xml"
  roots_release "$root"
}

# --- Installing, running, removing in a clean root -------------------------------------------------

in_root() { roots_run "$root" "$@"; }

# apt's lists are those of the day the root was made; only when they point at packages the
# mirror no longer has is a new copy fetched.
apt_in_root() {
  if ! in_root apt-get "$@"; then
    in_root apt-get update
    in_root apt-get "$@"
  fi
}

# Every path of the root, but the kernel's file systems, apt's cache and the test's workspace.
list_root() {
  (cd "$root" && find . -path ./proc -prune -o -path ./dev -prune -o -path ./sys -prune \
    -o -path ./var/cache/apt/archives -prune -o -path ".$workspace" -prune -o -print) | sort
}

use() {
  local deb=$1
  cache=$out/$suite/test
  rm -rf "$cache"
  mkdir -p "$cache"
  root=$out/.roots/$suite-test
  step "a fresh $suite root"
  roots_unpack "$(roots_make minbase "$suite")" "$root" 6g

  step "apt-get install ./$(basename "$deb")"
  mkdir -p "$root$workspace"
  cp "$deb" "$root$workspace/"
  apt_in_root install --yes "$workspace/$(basename "$deb")"
  in_root dpkg-query --show --showformat='Depends: ${Depends}\nRecommends: ${Recommends}\nInstalled-Size: ${Installed-Size} KiB\n' tovra
  echo "Download size: $(($(stat -c %s "$deb") / 1024)) KiB"

  # Before anything else is installed, the libraries the executables need are all there.
  missing=$(in_root sh -c 'ldd /usr/libexec/tovra/tovra /usr/libexec/tovra/tovra-headless /usr/libexec/tovra/deno' |
    grep 'not found' || true)
  if [ -n "$missing" ]; then
    echo "package-test.sh: libraries missing after installing the package:" >&2
    echo "$missing" >&2
    exit 1
  fi

  step "test-only packages: ${test_packages[*]}"
  apt_in_root install --yes --no-install-recommends "${test_packages[@]}"

  list_root >"$cache/before-use.txt"
  in_root dpkg-query --listfiles tovra | sort >"$cache/package-files.txt"

  step "the installed application"
  TOVRA_PACKAGE_ROOT=$root TOVRA_PACKAGE_MEDIA=$media \
    python3 "$source_root/tests/package/test_installed_package.py" -v

  step "apt-get purge tovra"
  in_root apt-get purge --yes tovra
  user_data=./home/$test_user/.local/share/tovra
  # The web view's cache of the page's files (and its HSTS list) under $XDG_CACHE_HOME/tovra: the
  # user's own, like the data folder; a purge never reaches into a home folder.
  user_cache=./home/$test_user/.cache/tovra

  problems=()
  # The package's own files, and its folders unless another package shares them.
  while IFS= read -r path; do
    [ "$path" != /. ] || continue  # the root folder itself, listed by packages that dpkg-deb built
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    if [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root dpkg-query --search "$path" >/dev/null 2>&1; then
      continue
    fi
    problems+=("left by the package: $path")
  done <"$cache/package-files.txt"
  # Whatever running the application made outside the user's data folder.
  while IFS= read -r path; do
    case $path in
      "$user_data" | "$user_data"/* | "$user_cache" | "$user_cache"/*) ;;
      ./home/$test_user/.local | ./home/$test_user/.local/share) ;;  # the folders above it
      ./home/$test_user/Downloads | ./home/$test_user/Downloads/*) ;;  # the downloaded video: the user's file
      ./tmp/.X11-unix | ./tmp/.X11-unix/* | ./tmp/.X*-lock) ;;  # Xvfb's
      ./tmp/server-*.xkm) ;;  # Xvfb's compiled keymap, left when it is stopped while writing it
      # Caches that the system's fontconfig and Mesa keep for every program drawing with them.
      ./home/$test_user/.cache) ;;
      ./home/$test_user/.cache/fontconfig | ./home/$test_user/.cache/fontconfig/*) ;;
      ./home/$test_user/.cache/mesa_shader_cache | ./home/$test_user/.cache/mesa_shader_cache/*) ;;
      ./home/$test_user/.cache/mesa_shader_cache_db | ./home/$test_user/.cache/mesa_shader_cache_db/*) ;;  # newer Mesa's
      *) problems+=("made by the application: ${path#.}") ;;
    esac
  done < <(comm -13 "$cache/before-use.txt" <(list_root))
  # Anything named after us, wherever it came from.
  while IFS= read -r path; do
    case $path in
      "$user_data" | "$user_data"/* | "$user_cache" | "$user_cache"/*) ;;
      *) problems+=("named after the application: ${path#.}") ;;
    esac
  done < <(list_root | grep -i tovra || true)

  if [ ${#problems[@]} -gt 0 ]; then
    printf 'package-test.sh: after apt-get purge tovra:\n' >&2
    printf '  %s\n' "${problems[@]}" | sort -u >&2
    exit 1
  fi

  roots_release "$root"
  step "passed on $suite"
}

test_release() {
  suite=$1
  root=
  trap 'status=$?; [ -z "$root" ] || roots_release "$root"; [ $status -eq 0 ] || echo "package-test.sh: FAILED on $suite" >&2; exit $status' EXIT
  local deb
  deb=$(ls -t "$out/$suite"/tovra_*.deb | head -n 1)
  lint "$deb"
  use "$deb"
}

# The local stream's media, made once for every release.
media=$out/test-media
rm -rf "$media"
sh "$source_root/tests/stream/make-media.sh" "$media"
roots_at_once test test_release "$out/logs" "$@"
for suite in "$@"; do
  echo "--- $suite"
  grep -E '^(== |Ran |OK|FAILED|Depends:|Recommends:|Installed-Size:|Download size:|package-test.sh:)' \
    "$out/logs/test-$suite.log" || true
done
if [ ${#roots_failed[@]} -gt 0 ]; then
  echo "package-test.sh: FAILED for ${roots_failed[*]}; see build/packages/logs/" >&2
  exit 1
fi
echo "package-test.sh: passed for $*"
