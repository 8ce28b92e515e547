#!/usr/bin/env bash
# The main job after building and installing: renders a short demo phrase through
# every mode with orvella-render and says where the files are.
set -euo pipefail
build="${1:-build}"
render="$build/tools/orvella-render"
out="out/demo"

echo "orvella lumen is built and installed."
if [[ ! -x "$render" ]]; then
    echo "orvella-render was not built ($render missing); skipping the demo renders." >&2
    exit 1
fi

mkdir -p "$out"
"$render" --generate-demo-input "$out/input.wav" --seconds 6
modes=("meta" "frequency shifter" "delay" "doppler panner" "wavefolder" "bit crusher"
       "stereo filter" "dual filter" "ensemble" "reverbs")
for mode in "${modes[@]}"; do
    file="$out/${mode// /-}.wav"
    "$render" --set "mode=$mode" --tail 2 "$out/input.wav" "$file"
    echo "  $mode: $file"
done
echo "Demo input:   $(cd "$out" && pwd)/input.wav"
echo "Demo renders: $(cd "$out" && pwd)/<mode>.wav (6 s phrase plus 2 s tail, 32-bit float stereo)"
