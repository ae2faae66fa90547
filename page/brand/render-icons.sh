#!/bin/sh
# Renders the application icon at the sizes the desktop needs:
#   OUTDIR/tovra-icon-16.png ... OUTDIR/tovra-icon-256.png
# Needs rsvg-convert (Debian package librsvg2-bin).
set -eu

if [ "$#" -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi

out=$1
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
mkdir -p "$out"
for size in 16 24 32 48 64 256; do
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "$out/tovra-icon-$size.png" "$here/tovra-icon.svg"
done
