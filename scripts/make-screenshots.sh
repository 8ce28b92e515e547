#!/usr/bin/env bash
# Paints the editor with the picture program (the real editor on a real
# processor, on a private X server) and copies the light and the dark picture
# at the default size into docs/ for the README.
# usage: scripts/make-screenshots.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
cmake --build "$build" --target orvella_pictures -j"${JOBS:-$(nproc)}"

# A throwaway settings folder: the user's own palette must not colour the README.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    "$root/tests/support/with-xvfb.sh" -s 2000x1600x24 "$build/tests/orvella_pictures" "$build/pictures" editor editor_modes

mkdir -p "$root/docs"
cp "$build/pictures/editor-784-light.png" "$root/docs/editor-light.png"
cp "$build/pictures/editor-784-dark.png" "$root/docs/editor-dark.png"
echo "docs/editor-light.png and docs/editor-dark.png updated; all pictures in $build/pictures"
