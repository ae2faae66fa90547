# Clean minimal roots of a Debian or Ubuntu release, made by mmdebstrap from the distribution's
# mirror and kept as tar files. Sourced by the scripts that build and test in them.
#
# Which distribution, from the environment (the defaults follow the suite's name):
#   MIRROR            the archive (Debian's by default; required for Ubuntu)
#   SECURITY_MIRROR   its security archive (empty: none, as for unstable)
#   COMPONENTS        e.g. "main" (Debian) or "main universe" (Ubuntu)
#   KEYRING           the archive's keyring on this machine
#   TOVRA_ROOT_CACHE  where the roots and apt's downloads are kept (/var/cache/tovra-build-roots:
#                     outside any clone, so CI's fresh clones find them warm)
#
# A root's file name carries a digest of everything that went into it (mirror, suite, the
# packages asked for, the Build-Depends, and roots_layout below, to be raised when the way a root is
# made changes), so a change of any makes a new one; the old ones stay until someone deletes them.
# The system's own apt sources are never read or changed.

roots_cache=${TOVRA_ROOT_CACHE:-/var/cache/tovra-build-roots}
# `tar=$(roots_make ...)` must stop the caller when roots_make fails.
shopt -s inherit_errexit
roots_layout=2

# Sets the distribution's variables for SUITE where the environment left them empty.
roots_distribution() {
  local suite=$1
  case $suite in
    focal | jammy | noble | oracular | plucky | questing)
      distro=ubuntu
      # No default archive: a machine is pointed at Ubuntu's only by its own choice.
      if [ -z "${MIRROR:-}" ]; then
        echo "roots.sh: $suite needs MIRROR (and SECURITY_MIRROR) set to an Ubuntu archive" >&2
        return 1
      fi
      SECURITY_MIRROR=${SECURITY_MIRROR-}
      COMPONENTS=${COMPONENTS:-main universe}
      KEYRING=${KEYRING:-/usr/share/keyrings/ubuntu-archive-keyring.gpg}
      ;;
    *)
      distro=debian
      MIRROR=${MIRROR:-http://deb.debian.org/debian}
      case $suite in
        sid | unstable | experimental) SECURITY_MIRROR=${SECURITY_MIRROR-} ;;
        *) SECURITY_MIRROR=${SECURITY_MIRROR-${MIRROR%/debian}/debian-security} ;;
      esac
      COMPONENTS=${COMPONENTS:-main}
      KEYRING=${KEYRING:-/usr/share/keyrings/debian-archive-keyring.gpg}
      ;;
  esac
  if [ ! -f "$KEYRING" ]; then
    echo "roots.sh: no keyring $KEYRING for $suite (install debian-archive-keyring or ubuntu-keyring)" >&2
    return 1
  fi
}

# The apt sources of SUITE, one line each: the release, its updates and its security fixes.
roots_sources() {
  local suite=$1
  echo "deb $MIRROR $suite $COMPONENTS"
  case $suite in
    sid | unstable | experimental) ;;
    *) echo "deb $MIRROR $suite-updates $COMPONENTS" ;;
  esac
  if [ -n "$SECURITY_MIRROR" ]; then
    echo "deb $SECURITY_MIRROR $suite-security $COMPONENTS"
  fi
}

# The Debian release a machine runs, by its code name (bookworm, trixie, noble ...).
roots_host_suite() {
  . /etc/os-release
  echo "${VERSION_CODENAME:?/etc/os-release names no release}"
}

# How this machine's apt judges the archive's dates (Acquire::Check-Valid-Until, Check-Date),
# one --aptopt each: a root reads the same mirror, so where that mirror serves an older snapshot
# whose Release files are past their Valid-Until, the root must accept it as this machine does.
roots_date_options() {
  apt-config dump 2>/dev/null | sed -n 's/^\(Acquire::Check-\(Valid-Until\|Date\) "[^"]*";\)$/--aptopt=\1/p'
}

# roots_make KIND SUITE [PACKAGE...] prints the path of the root's tar file, made when missing.
#   KIND minbase: essential packages and apt, a user named tester, nothing else;
#   KIND buildd:  that with build-essential, the packages named, and the Build-Depends of
#                 ./debian/control (installed by apt-get build-dep, which picks alternatives
#                 the way the release's buildds do).
roots_make() {
  local kind=$1 suite=$2
  shift 2
  roots_distribution "$suite" || return 1
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local control=
  [ "$kind" != buildd ] || control=$(sed -n '/^Build-Depends:/,/^[A-Z][^ ]*:/p' "$here/debian/control")
  local dates=()
  mapfile -t dates < <(roots_date_options)
  local digest
  digest=$({ echo "$kind $distro $suite $MIRROR $SECURITY_MIRROR $COMPONENTS $*"; echo "$control";
             echo "$roots_layout ${dates[*]}"; } | sha256sum | cut -c 1-12)
  local tar=$roots_cache/$distro-$suite-$kind-$digest.tar
  [ ! -f "$tar" ] || { echo "$tar"; return 0; }
  # One maker per root: another run waits, then finds it made.
  mkdir -p "$roots_cache"
  local lock
  exec {lock}>"$tar.lock"
  flock "$lock"
  if [ -f "$tar" ]; then
    exec {lock}>&-
    echo "$tar"
    return 0
  fi
  local archives=$roots_cache/archives/$distro-$suite
  mkdir -p "$archives"
  local hooks=(
    # apt's downloads are kept between roots of the same release: only new versions are fetched.
    --skip=essential/unlink
    --setup-hook="mkdir -p \"\$1\"/var/cache/apt/archives/"
    --setup-hook="sync-in '$archives' /var/cache/apt/archives/"
    --customize-hook="sync-out /var/cache/apt/archives '$archives'"
    --customize-hook="rm -f \"\$1\"/var/cache/apt/archives/*.deb"
    # apt's lists stay, so installing into a fresh copy needs no update while they are current.
    --skip=cleanup/apt/lists
    --customize-hook='chroot "$1" useradd --create-home --shell /bin/bash tester'
    # Nothing may start services in a chroot (mmdebstrap removes its own guard at the end).
    --customize-hook='printf "#!/bin/sh\nexit 101\n" >"$1/usr/sbin/policy-rc.d"; chmod 755 "$1/usr/sbin/policy-rc.d"'
  )
  local variant=minbase include=()
  if [ "$kind" = buildd ]; then
    variant=buildd
    hooks+=(
      --customize-hook='mkdir -p "$1/tmp/tovra-control/debian"'
      --customize-hook="copy-in '$here/debian/control' /tmp/tovra-control/debian"
      --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get build-dep --yes --no-install-recommends /tmp/tovra-control'
      --customize-hook='rm -rf "$1/tmp/tovra-control"'
    )
  fi
  [ $# -eq 0 ] || include=(--include="$(IFS=,; echo "$*")")
  echo "roots.sh: making the $kind root of $distro $suite from $MIRROR (once; kept in $tar)" >&2
  local sources=()
  mapfile -t sources < <(roots_sources "$suite")
  # A failed run leaves no file: only a complete root may enter the cache.
  if ! mmdebstrap --mode=root --variant="$variant" --keyring="$KEYRING" --format=tar \
      --aptopt='Acquire::Retries "3"' "${dates[@]}" "${include[@]}" "${hooks[@]}" \
      "$suite" "$tar.part" "${sources[@]}" >&2; then
    rm -f "$tar.part"
    exec {lock}>&-
    echo "roots.sh: could not make the $kind root of $distro $suite from $MIRROR" >&2
    return 1
  fi
  mv "$tar.part" "$tar"
  exec {lock}>&-
  echo "$tar"
}

# roots_at_once WHAT FUNCTION LOGS SUITE...: FUNCTION SUITE for every suite at the same time, in
# subshells, each with its log LOGS/WHAT-SUITE.log; sets roots_failed to the suites that failed.
# Call it as a plain command, never in a condition (`if`, `||`): bash would then ignore `set -e`
# in the subshells too, and a failing step would not stop them.
roots_at_once() {
  local what=$1 function=$2 logs=$3 suite i
  shift 3
  mkdir -p "$logs"
  local pids=()
  for suite in "$@"; do
    ("$function" "$suite") >"$logs/$what-$suite.log" 2>&1 &
    pids+=($!)
    echo "$what: $suite (log: $logs/$what-$suite.log)"
  done
  roots_failed=()
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || roots_failed+=("${*:$((i + 1)):1}")
  done
}

# --- Using a root: unpacked into memory in a private mount namespace ------------------------------

# roots_enter_namespace "$@": re-runs the calling script in a private mount namespace, so every
# mount it makes vanishes with it however it ends.
roots_enter_namespace() {
  if [ -z "${TOVRA_ROOTS_NAMESPACE:-}" ]; then
    TOVRA_ROOTS_NAMESPACE=1 exec unshare --mount --propagation private -- "$0" "$@"
  fi
}

# Mounts below a folder, deepest first.
roots_mounts_below() { awk -v root="$1" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts | sort -r; }

# roots_unpack TAR ROOT SIZE: a tmpfs at ROOT with TAR in it, /proc and /dev mounted, apt's cache
# of the release bound in. dpkg's many small synchronous writes make installing hundreds of
# packages onto a busy disk slow; memory also throws the root away at once.
roots_unpack() {
  local tar=$1 root=$2 size=$3
  if [ -n "$(roots_mounts_below "$root")" ]; then
    echo "roots.sh: something is still mounted below $root; not using it" >&2
    return 1
  fi
  mkdir -p "$root"
  mount -t tmpfs -o size="$size",mode=0755 tovra-root "$root"
  tar --numeric-owner -C "$root" -xf "$tar"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  local name archives
  name=$(basename "$tar")
  archives=$roots_cache/archives/$(echo "$name" | cut -d - -f 1-2)
  mkdir -p "$archives/partial"
  mount --bind "$archives" "$root/var/cache/apt/archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# roots_release ROOT: stops what still runs in ROOT and unmounts everything below it.
roots_release() {
  local root=$1 proc mount
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ]; then
      kill -KILL "${proc#/proc/}" 2>/dev/null || true
    fi
  done
  for mount in $(roots_mounts_below "$root"); do
    umount --lazy "$mount" || true
  done
}

# roots_run ROOT COMMAND...: COMMAND in ROOT as root, with a plain environment.
roots_run() {
  local root=$1
  shift
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
