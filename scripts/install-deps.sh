#!/usr/bin/env bash
# Installs what this machine lacks to build, run and test TOVRA. Idempotent, and silent when
# everything is already there. Works on Debian 12 and 13: where a release renamed a package, the
# list gives the names as 'new|old', and the first one the release has is taken.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang 'libclang-rt-dev|libclang-rt-14-dev' pkg-config
  libglib2.0-dev libicu-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-bin libsoup-3.0-dev libarchive-dev
  # the tools shipped beside the executable, and gpgv, which checks a new engine's signature
  yt-dlp ffmpeg python3 xdg-utils gpgv
  # Debian's yt-dlp reads a Chromium-family browser's sign-in through the desktop keyring with it
  python3-secretstorage
  # the current yt-dlp from Debian unstable that the tests also run (scripts/fetch-current-engine.sh):
  # the archive's key, and the Python modules it uses on Debian 12 (Debian 12's requests and
  # urllib3 are too old for it, so it does without them)
  debian-archive-keyring python3-brotli python3-certifi python3-mutagen python3-pycryptodome python3-websockets
  # the engine update's tests sign fake releases with throwaway keys
  gnupg
  # end-to-end tests and benchmarks in a real window
  'webkitgtk-webdriver|webkit2gtk-driver' xvfb xauth hyperfine
  # scripts/window-tests-under-load.sh keeps other cores busy with it while the window tests run
  stress-ng
  # the one-window-per-user test runs two windows on a private session bus and asks it who owns the name
  dbus-daemon dbus-bin
  # the download queue's desktop notification is received by python3-dbusmock's notification servers
  python3-dbusmock
  # the window tests read the X window's properties with xwininfo and xprop; appstreamcli checks the metadata
  x11-utils appstream
  # the page tests use the system clipboard (python3-gi) and type into the folder picker (XTEST)
  python3-gi gir1.2-gtk-3.0 libxtst6
  # the accessibility tests read the tree a screen reader gets, on a private D-Bus bus
  at-spi2-core python3-pyatspi dbus
  # the screen reader test hears the page through Orca, focusing the window with xdotool, in the
  # C locale and in an Arabic one it compiles from the locales package's sources
  orca xdotool locales
  # make package (dpkg-buildpackage with debhelper), make packages and make package-test (clean
  # roots of each release made by mmdebstrap, lintian)
  dpkg-dev debhelper mmdebstrap lintian
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" = installed ]; }

missing=()
for entry in "${packages[@]}"; do
  found=
  for package in ${entry//|/ }; do
    if installed "$package"; then found=1; break; fi
  done
  [ -n "$found" ] || missing+=("$entry")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  # Of each "new|old" entry, the first name this release has a version of.
  chosen=()
  for entry in "${missing[@]}"; do
    pick=
    for package in ${entry//|/ }; do
      candidate=$(apt-cache policy "$package" 2>/dev/null | sed -n 's/^  Candidate: //p')
      if [ -n "$candidate" ] && [ "$candidate" != '(none)' ]; then pick=$package; break; fi
    done
    if [ -z "$pick" ]; then
      echo "install-deps.sh: this release has none of: ${entry//|/, }" >&2
      exit 1
    fi
    chosen+=("$pick")
  done
  echo "Installing: ${chosen[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${chosen[@]}" >/dev/null
fi

# The page's build tools need Node.js 20.19 or newer; Debian 12's nodejs is 18.
node_version=$(node --version 2>/dev/null || echo none)
if ! printf '%s\n' v20.19.0 "$node_version" | sort -V -C; then
  echo "install-deps.sh: Node.js $node_version is too old for the page; install 20.19 or newer" >&2
  exit 1
fi

# The page's npm packages, reinstalled only when the lock file changed.
if [ -f page/package-lock.json ]; then
  stamp=page/node_modules/.tovra-lock
  if ! cmp -s page/package-lock.json "$stamp" 2>/dev/null; then
    (cd page && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp page/package-lock.json "$stamp"
  fi
fi

# deno, shipped beside the executable for yt-dlp's YouTube challenges: npm keeps only the package
# built for this machine. Reinstalled only when its lock file changed.
deno_dir=packaging/deno
stamp=$deno_dir/node_modules/.tovra-lock
if ! cmp -s "$deno_dir/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$deno_dir" && npm ci --include=optional --no-audit --no-fund --loglevel=error >/dev/null)
  # The packages are optional to npm, which skips them silently on a machine none fits.
  if ! compgen -G "$deno_dir/node_modules/@deno/linux-*/deno" >/dev/null; then
    echo "install-deps.sh: no deno package fits this machine ($(uname -m)); see $deno_dir/package.json" >&2
    exit 1
  fi
  cp "$deno_dir/package-lock.json" "$stamp"
fi
