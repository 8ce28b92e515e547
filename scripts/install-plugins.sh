#!/usr/bin/env bash
# Copies the built VST3 and LV2 bundles into this user's plug-in folders.
set -euo pipefail
build="${1:-build}"
art="$build/OrvellaLumen_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/orvella lumen.vst3" "$HOME/.lv2/orvella lumen.lv2"
cp -R "$art/VST3/orvella lumen.vst3" "$HOME/.vst3/"
cp -R "$art/LV2/orvella lumen.lv2" "$HOME/.lv2/"
echo "VST3 installed in: $HOME/.vst3/orvella lumen.vst3"
echo "LV2 installed in:  $HOME/.lv2/orvella lumen.lv2"
echo "Standalone app:    $art/Standalone/orvella lumen"
