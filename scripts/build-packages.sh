#!/bin/bash
# Builds the Debian package of each release named, each inside a clean root of that release
# (scripts/roots.sh), with dpkg-buildpackage from debian/ and no network during the build, so
# that its Depends come from the libraries of the release it was built on.
#
#   scripts/build-packages.sh [SUITE...]      (make packages: bookworm and trixie; needs root)
#   scripts/build-packages.sh --here          (make package: on this machine, for its release)
#
# Each package goes to build/packages/<suite>/, versioned for its release (1.0.0-1~deb12u1 on
# Debian 12, 1.0.0-1~deb13u1 on 13), so one apt repository can hold them all and an upgrade of
# the release brings the matching one. The page's built files and deno are the same on every
# release: they are made once here, outside the roots, and go into each root as part of the
# source (vendor/page, packaging/deno/node_modules). Several releases build at once.
# MIRROR, SECURITY_MIRROR, COMPONENTS and KEYRING choose another distribution's archive (e.g.
# SUITE noble with Ubuntu's mirror); see scripts/roots.sh.
set -euo pipefail

source_root=$(cd "$(dirname "$0")/.." && pwd)
out=$source_root/build/packages
# shellcheck source=roots.sh
source "$source_root/scripts/roots.sh"

here=
if [ "${1:-}" = --here ]; then
  here=1
  shift
  [ $# -eq 0 ] || { echo "usage: $0 --here" >&2; exit 2; }
  set -- "$(roots_host_suite)"
fi
[ $# -gt 0 ] || set -- bookworm trixie
if [ -z "$here" ] && [ "$(id -u)" -ne 0 ]; then
  echo "build-packages.sh: needs root (mmdebstrap, chroot, mount); run it with sudo, or use --here" >&2
  exit 1
fi
# The roots' mounts live in a private mount namespace, so they vanish with this script.
[ -n "$here" ] || roots_enter_namespace "$@"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
started=$(date +%s)
step() { printf '== %s (%ss)\n' "$*" "$(($(date +%s) - started))"; }

# The version suffix of a release: Debian's stable updates' form, Ubuntu's by its number.
suffix_of() {
  case $1 in
    bookworm) echo deb12u1 ;;
    trixie) echo deb13u1 ;;
    forky) echo deb14u1 ;;
    jammy) echo ubuntu22.04.1 ;;
    noble) echo ubuntu24.04.1 ;;
    *)
      if [ -n "${TOVRA_VERSION_SUFFIX:-}" ]; then echo "$TOVRA_VERSION_SUFFIX"; else
        echo "build-packages.sh: no version suffix known for $1; set TOVRA_VERSION_SUFFIX" >&2
        return 1
      fi ;;
  esac
}

project_version=$(sed -n 's/^project(tovra VERSION \([0-9.]*\).*/\1/p' "$source_root/CMakeLists.txt")
profile_url=$(sed -n 's/^set(TOVRA_PROFILE_URL "\([^"]*\)".*/\1/p' "$source_root/CMakeLists.txt")
debian_version=$(sed -n '1s/^tovra (\([^)]*\)).*/\1/p' "$source_root/debian/changelog")
# The changelog names the version it describes; one that lags behind would tell users nothing.
if [ "${debian_version%-*}" != "$project_version" ]; then
  echo "build-packages.sh: debian/changelog describes $debian_version, the project is $project_version;" \
       "add an entry for this version" >&2
  exit 1
fi

# --- What every release shares, made once -------------------------------------------------------

"$source_root/scripts/install-deps.sh"
vendor=$out/vendor
step "the page's files (npm run build), copied to $vendor/page"
rm -rf "$vendor"
mkdir -p "$vendor"
(cd "$source_root/page" &&
  TOVRA_APP_VERSION=$project_version TOVRA_PROFILE_URL=$profile_url npm run --silent build >/dev/null)
cp -a "$source_root/page/dist" "$vendor/page"
deno_packages=("$source_root"/packaging/deno/node_modules/@deno/linux-*)
[ -x "${deno_packages[0]}/deno" ] || { echo "build-packages.sh: no deno in packaging/deno/node_modules" >&2; exit 1; }

# The source tree of a release's package: the repository's files (committed or not, as git sees
# them), the vendored files, and a changelog entry naming the release's version.
stage_source() {
  local suite=$1 dir=$2 suffix version
  suffix=$(suffix_of "$suite")
  version=$debian_version~$suffix
  rm -rf "$dir"
  mkdir -p "$dir/vendor" "$dir/packaging/deno/node_modules/@deno"
  (cd "$source_root" && git ls-files -z --cached --others --exclude-standard |
     xargs -0 -r sh -c 'for f; do [ -e "$f" ] || [ -L "$f" ] && printf "%s\0" "$f"; done' sh |
     tar --null -T - -cf -) | tar -C "$dir" -xf -
  cp -a "$vendor/page" "$dir/vendor/page"
  cp -a "${deno_packages[@]}" "$dir/packaging/deno/node_modules/@deno/"
  # The entry is dated by the last commit: newer than the release's own entry, and the same for
  # every build of one commit.
  local date
  date=$(date -R -d "@$(git -C "$source_root" log -1 --format=%ct)")
  {
    printf 'tovra (%s) %s; urgency=medium\n\n  * Built for %s.\n\n -- %s  %s\n\n' \
      "$version" "$suite" "$suite" "$(sed -n 's/^Maintainer: //p' "$source_root/debian/control")" "$date"
    cat "$source_root/debian/changelog"
  } >"$dir/debian/changelog"
}

build_options="nocheck parallel=$jobs"

if [ -n "$here" ]; then
  suite=$1
  work=$out/$suite/work
  stage_source "$suite" "$work/tovra-$project_version"
  step "dpkg-buildpackage for $suite on this machine"
  (cd "$work/tovra-$project_version" && DEB_BUILD_OPTIONS=$build_options dpkg-buildpackage -b --no-sign)
  mv "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$out/$suite/"
  rm -rf "$work"
  step "built: $(ls "$out/$suite"/*.deb)"
  exit 0
fi

# One release: its build root from the cache, unpacked in memory; the source copied in and
# owned by an ordinary user, who builds it in a network namespace of its own (no network).
build_in_root() {
  local suite=$1 tar dest=$out/$1
  tar=$(roots_make buildd "$suite")
  root=$out/.roots/$suite
  trap 'roots_release "$root"' EXIT
  roots_unpack "$tar" "$root" 8g
  stage_source "$suite" "$root/build/tovra-$project_version"
  chroot "$root" chown -R tester:tester /build
  step "dpkg-buildpackage for $suite (no network)"
  unshare --net chroot --userspec=tester:tester "$root" env -i PATH=/usr/bin:/bin HOME=/home/tester \
    LANG=C.UTF-8 DEB_BUILD_OPTIONS="$build_options" \
    sh -c "cd /build/tovra-$project_version && dpkg-buildpackage -b --no-sign"
  rm -rf "$dest"
  mkdir -p "$dest"
  cp "$root"/build/*.deb "$root"/build/*.buildinfo "$root"/build/*.changes "$dest/"
  step "built for $suite: $(basename "$(ls "$dest"/*.deb)")"
}

roots_at_once build build_in_root "$out/logs" "$@"
for suite in "$@"; do tail -n 1 "$out/logs/build-$suite.log"; done
if [ ${#roots_failed[@]} -gt 0 ]; then
  echo "build-packages.sh: FAILED for ${roots_failed[*]}; see build/packages/logs/" >&2
  exit 1
fi
step "packages built"
