#!/bin/bash
# Checks the Debian package the way a user meets it: lintian, then a clean Debian 12 root in
# which `apt-get install ./tovra_….deb` installs it with everything it depends on,
# tests/package/test_installed_package.py runs the installed application (headless and in a
# window under Xvfb), and `apt-get purge` has to take every file of ours away again.
#
#   scripts/package-test.sh BUILD_DIR [PACKAGE.deb]     (make package-test; needs root)
#
# Cached under BUILD_DIR/package-test/ (or $TOVRA_PACKAGE_TEST_CACHE): the bootstrapped root as a
# tar file and apt's downloaded packages, so a second run needs no network. Everything comes from
# Debian's mirror; delete the cache to start again from the mirror's current state.
# The mounts live in a private mount namespace, so they vanish with this script however it
# ends; the trap unmounts them early and stops what the test started in the root.
set -euo pipefail

mirror=http://deb.debian.org/debian
suite=bookworm
test_user=tester
# Test-only packages, installed after the package and its dependencies.
test_packages=(xvfb x11-utils)

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [PACKAGE.deb]" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "package-test.sh: needs root (debootstrap, chroot, mount); run it with sudo" >&2
  exit 1
fi

source_root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
deb=${2:-$(ls -t "$build"/tovra_*.deb 2>/dev/null | head -n 1)}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "package-test.sh: no tovra_*.deb in $build; run make package first" >&2
  exit 1
fi
deb=$(realpath "$deb")
cache=$(realpath -m "${TOVRA_PACKAGE_TEST_CACHE:-$build/package-test}")
root=$cache/root
workspace=/srv/package-test  # inside the root
export TOVRA_PACKAGE_TEST_STARTED=${TOVRA_PACKAGE_TEST_STARTED:-$(date +%s)}

step() { printf '\n== %s (%ss)\n' "$*" "$(($(date +%s) - TOVRA_PACKAGE_TEST_STARTED))"; }

if [ -z "${TOVRA_PACKAGE_TEST_NAMESPACE:-}" ]; then
  step "lintian $(basename "$deb")"
  lintian --fail-on error,warning "$deb"
  mkdir -p "$cache"
  # One run at a time per build folder; the lock is held by the namespace's process too.
  exec 9>"$cache/.lock"
  flock 9
  TOVRA_PACKAGE_TEST_NAMESPACE=1 exec unshare --mount --propagation private -- "$0" "$build" "$deb"
fi

in_root() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# Mounts below the root, deepest first.
mounts_below() { awk -v root="$1" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts | sort -r; }

cleanup() {
  local status=$?
  # Processes still running in the root are the test's: Xvfb, the application, a server.
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ]; then
      kill -KILL "${proc#/proc/}" 2>/dev/null || true
    fi
  done
  for mount in $(mounts_below "$root"); do
    umount --lazy "$mount" || true
  done
  if [ $status -ne 0 ]; then
    echo "package-test.sh: FAILED" >&2
  fi
  exit $status
}
trap cleanup EXIT

mount_root() {
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mkdir -p "$cache/archives/partial"
  mount --bind "$cache/archives" "$root/var/cache/apt/archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# The root lives in memory: dpkg's many small synchronous writes make installing several hundred
# packages onto a busy disk take a quarter of an hour, and unmounting throws the root away at once.
fresh_root() {
  if [ -n "$(mounts_below "$root")" ]; then
    echo "package-test.sh: something is still mounted below $root; not removing it" >&2
    exit 1
  fi
  rm -rf "$root"
  mkdir -p "$root"
  mount -t tmpfs -o size=6g,mode=0755 package-test-root "$root"
}

# --- The clean Debian 12 root, bootstrapped once -------------------------------------------

base=$cache/$suite-minbase.tar
if [ ! -f "$base" ]; then
  step "debootstrap --variant=minbase $suite (once; cached in $base)"
  fresh_root
  debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    "$suite" "$root" "$mirror"
  # What a Debian 12 installation reads: the release with its updates and security fixes.
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb ${mirror%/debian}/debian-security $suite-security main
EOF
  # Nothing may start services in a chroot.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  # debootstrap's own downloads, all installed by now (apt's cache is mounted over them below).
  rm -f "$root"/var/cache/apt/archives/*.deb
  mount_root
  in_root apt-get update
  in_root useradd --create-home --shell /bin/bash "$test_user"
  umount "$root/var/cache/apt/archives"
  umount --recursive "$root/dev"
  umount "$root/proc"
  tar --numeric-owner -C "$root" -cf "$base.part" .
  mv "$base.part" "$base"
  umount "$root"
fi

step "a fresh root from $(basename "$base")"
fresh_root
tar --numeric-owner -C "$root" -xf "$base"
mount_root

# apt's lists are those of the day the root was made; only when they point at packages the
# mirror no longer has is a new copy fetched.
apt_in_root() {
  if ! in_root apt-get "$@"; then
    in_root apt-get update
    in_root apt-get "$@"
  fi
}

# --- Installing -------------------------------------------------------------------------------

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

# Every path of the root, but the kernel's file systems, apt's cache and the test's workspace.
list_root() {
  (cd "$root" && find . -path ./proc -prune -o -path ./dev -prune -o -path ./sys -prune \
    -o -path ./var/cache/apt/archives -prune -o -path ".$workspace" -prune -o -print) | sort
}
list_root >"$cache/before-use.txt"
in_root dpkg-query --listfiles tovra | sort >"$cache/package-files.txt"

# --- Running ----------------------------------------------------------------------------------

step "the installed application"
media=$cache/media
sh "$source_root/tests/stream/make-media.sh" "$media"
TOVRA_PACKAGE_ROOT=$root TOVRA_PACKAGE_MEDIA=$media \
  python3 "$source_root/tests/package/test_installed_package.py" -v

# --- Removing ---------------------------------------------------------------------------------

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
    # Caches that the system's fontconfig and Mesa keep for every program drawing with them.
    ./home/$test_user/.cache) ;;
    ./home/$test_user/.cache/fontconfig | ./home/$test_user/.cache/fontconfig/*) ;;
    ./home/$test_user/.cache/mesa_shader_cache | ./home/$test_user/.cache/mesa_shader_cache/*) ;;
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

step "passed"
