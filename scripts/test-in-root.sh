#!/bin/bash
# Runs `make test` inside a clean root of another release, for example Debian 13 from a Debian 12
# machine: the build root of scripts/roots.sh, the source tree as git sees it (committed or not),
# then scripts/install-deps.sh and `make test` in it as on a developer's machine of that release.
# Not part of CI: it takes as long as `make test` plus the installs.
#
#   scripts/test-in-root.sh SUITE [MAKE TARGET...]     (needs root; default target: test)
#
# The root lives in memory and goes when the script ends; the source and build folder are on
# disk in $TOVRA_ROOT_CACHE/work/SUITE (kept, so a failure can be looked at, and emptied at the
# next run). MIRROR and the other variables of scripts/roots.sh choose another distribution.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 SUITE [MAKE TARGET...]" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "test-in-root.sh: needs root (mmdebstrap, chroot, mount); run it with sudo" >&2
  exit 1
fi
source_root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=roots.sh
source "$source_root/scripts/roots.sh"
roots_enter_namespace "$@"

suite=$1
shift
[ $# -gt 0 ] || set -- test
started=$(date +%s)
step() { printf '\n== %s (%ss)\n' "$*" "$(($(date +%s) - started))"; }

tar=$(roots_make buildd "$suite")
root=$roots_cache/roots/$suite-make-test
work=$roots_cache/work/$suite
trap 'status=$?; roots_release "$root"; [ $status -eq 0 ] || echo "test-in-root.sh: FAILED" >&2; exit $status' EXIT
step "a fresh $suite root"
roots_unpack "$tar" "$root" 6g
mount -t sysfs sysfs "$root/sys"

step "the source tree into $work"
rm -rf "$work"
mkdir -p "$work" "$root/srv/tovra"
(cd "$source_root" && git ls-files -z --cached --others --exclude-standard |
   xargs -0 -r sh -c 'for f; do [ -e "$f" ] || [ -L "$f" ] && printf "%s\0" "$f"; done' sh |
   tar --null -T - -cf -) | tar -C "$work" -xf -
mount --bind "$work" "$root/srv/tovra"
# npm reaches its registry from the root with the certificate authorities this machine trusts
# (a local one, such as a proxy's, is not in the root's own bundle).
host_cas=/etc/ssl/host-ca-certificates.crt
mkdir -p "$root/etc/ssl"
cp /etc/ssl/certs/ca-certificates.crt "$root$host_cas"

in_root() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive NODE_EXTRA_CA_CERTS=$host_cas CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}" \
    sh -c 'cd /srv/tovra && "$@"' sh "$@"
}

step "scripts/install-deps.sh"
in_root scripts/install-deps.sh
step "make $*"
in_root make "$@"
step "passed"
