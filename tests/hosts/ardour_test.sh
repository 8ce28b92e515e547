#!/usr/bin/env bash
# Exports a session through Ardour 7 headless with the plug-in on a track, once
# as LV2 and once as VST3: a real DAW's plug-in loading, processing and export.
source "$(dirname "$0")/common.sh"
need ardour7-lua ardour7-export sox soxi python3
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[[ -x $scanner ]] || skip "Ardour's VST3 scanner is missing ($scanner)"
export LV2_PATH=$(dirname "$lv2_bundle")

# Ardour finds VST3 plug-ins headless only through its scan cache.
mkdir -p "$HOME/.vst3"
cp -R "$vst3_bundle" "$HOME/.vst3/"
vst3_copy="$HOME/.vst3/$(basename "$vst3_bundle")"
find "$vst3_copy" -name '*.so' -exec touch -d '1 minute ago' {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q "$vst3_copy" >"$work/vst3-scan.log" 2>&1 ||
    fail "Ardour's VST3 scanner rejected the bundle: $(tail -3 "$work/vst3-scan.log")"

make_tone "$work/in.wav" 2
frames=$(frames_of "$work/in.wav")

export_with() { # export_with LV2|VST3 PLUGIN-ID [TAG PARAMETER SECONDS VALUE]: an automation lane with a tag
    local kind=$1 id=$2 tag=${3:-}
    local name=s$1$tag dir="$work/$1$tag"
    kind=$kind$tag
    ardour7-lua -- "$here/ardour_session.lua" "$dir/$name" "$name" "${kind%"$tag"}" "$id" "${@:4}" >"$work/$kind-session.log" 2>&1 ||
        fail "$kind: Ardour could not set up the session: $(grep -v '^$' "$work/$kind-session.log" | tail -3)"
    grep -q "inserted" "$work/$kind-session.log" || fail "$kind: plug-in not inserted"
    local audio="$dir/$name/interchange/$name/audiofiles"
    sox "$work/in.wav" -b 32 -e floating-point "$audio/in%L.wav" remix 1
    sox "$work/in.wav" -b 32 -e floating-point "$audio/in%R.wav" remix 2
    python3 "$here/ardour_region.py" "$dir/$name/$name.ardour" "$frames" 'in%L.wav' 'in%R.wav' ||
        fail "$kind: could not place the region"
    # ardour7-export 7.3 can abort in its teardown after writing the file, and on a
    # loaded machine its process graph can stall for good after the first block; a
    # time limit turns a stall into one more attempt.
    local out="$work/out-$kind.wav"
    for attempt in 1 2 3 4 5; do
        rm -f "$out"
        if timeout -k 5 120 ardour7-export -b float -o "$out" "$dir/$name" "$name" >"$work/$kind-export.log" 2>&1 && [[ -s $out ]]; then
            break
        fi
        echo "$kind: export attempt $attempt failed, retrying" >&2
    done
    [[ -s $out ]] || fail "$kind: ardour7-export wrote nothing: $(tail -3 "$work/$kind-export.log")"
    local got peak
    got=$(frames_of "$out")
    peak=$(peak_of "$out")
    [[ $got -ge $((frames - 1)) ]] || fail "$kind: exported $got frames of $frames"
    awk -v p="$peak" 'BEGIN { exit !(p > 0.01 && p <= 0.8901) }' || fail "$kind: output peak $peak is not a processed signal within the limiter's ceiling"
    echo "ardour $kind: $got frames exported, peak $peak"
}

export_with LV2 "$lv2_uri"
export_with VST3 "orvella lumen"

# An automation lane on the LV2 version's volume: 0 dB for the first second, then
# -36 dB. The export follows it; without the lane both halves are alike.
export_with LV2 "$lv2_uri" -automated volume 1.0 -36
rms_of() { sox "$1" -n trim "$2" 0.7 stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
plain_before=$(rms_of "$work/out-LV2.wav" 0.2) plain_after=$(rms_of "$work/out-LV2.wav" 1.2)
before=$(rms_of "$work/out-LV2-automated.wav" 0.2) after=$(rms_of "$work/out-LV2-automated.wav" 1.2)
awk -v a="$plain_before" -v b="$plain_after" 'BEGIN { exit !(b > a / 2 && b < a * 2) }' ||
    fail "without automation the two halves differ: $plain_before, $plain_after"
awk -v a="$before" -v b="$after" -v p="$plain_before" 'BEGIN { exit !(a > p / 2 && a < p * 2 && b < a / 20) }' ||
    fail "the volume lane did not act: RMS $before before and $after after 1 s (without the lane $plain_before)"
echo "ardour LV2 automation: volume lane moved RMS from $before to $after"
