#!/usr/bin/env bash
# Renders a fixed table of settings through orvella-render and prints one hash
# per rendering, so two builds can be compared to the bit: every mode and its
# types, the oscillator shapes, sidechain and swap, LFO links, the output
# stage (limiter off, drive, dry/wet), host rates that resample by a half, by
# two and by other ratios, 96 kHz without resampling, and small odd blocks.
#   scripts/render-hashes.sh OLD/orvella-render > old.txt
#   scripts/render-hashes.sh NEW/orvella-render > new.txt && diff old.txt new.txt
# With a folder KEEP, every rendering is also kept there as NAME_RATE_BLOCK.wav
# (scripts/render-compare.sh measures two such folders against each other).
# usage: scripts/render-hashes.sh [RENDER [KEEP]]   (default build/tools/orvella-render)
set -euo pipefail
render=${1:-build/tools/orvella-render}
keep=${2:-}
if [[ -n $keep ]]; then mkdir -p "$keep"; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for rate in 44100 48000 88200 96000 32000; do
    "$render" --generate-demo-input "$work/in$rate.wav" --seconds 2 --rate "$rate" >/dev/null
done
"$render" --generate-demo-input "$work/sc48000.wav" --seconds 2 --rate 48000 >/dev/null

# name | settings (ID=VALUE for --set, LINK=ID:LFO:DEPTH for --link, SC for the sidechain)
cases=(
    "m0|mode=meta" "m1|mode=1" "m2|mode=2" "m3|mode=3" "m4|mode=4" "m5|mode=5" "m6|mode=6" "m7|mode=7"
    "m8|mode=8" "m9|mode=9"
    "meta_fold|mode=meta metaAlgorithm=20 metaTimbre=80" "meta_xor|mode=meta metaAlgorithm=55 metaTimbre=90"
    "meta_vocoder|mode=meta metaAlgorithm=85 metaTimbre=30" "meta_frozen|mode=meta metaAlgorithm=99"
    "meta_saw|mode=meta oscShape=2 metaAlgorithm=40" "meta_white|mode=meta oscShape=3"
    "meta_pink|mode=meta oscShape=4 metaAlgorithm=80" "meta_sidechain|mode=meta source=1 SC"
    "bc_swap|mode=5 swap=1 source=1 SC" "fs_feedback|mode=1 fsShift=5 fsFeedback=90"
    "dl_analog|mode=2 dlType=1 dlFeedback=95" "dl_pingpong|mode=2 dlType=2 dlHead=0.2 dlSpeed=97"
    "dp_huge|mode=3 dpSpace=3 dpX=100 dpY=100" "wf_noise|mode=4 oscShape=4 chOrder=70"
    "sf_notch|mode=6 sfType=3 sfCutoff=100" "df_3|mode=7 dfType=3 dfCutoff2=100"
    "en_hi|mode=8 enAmount=100 enTone=100" "rv_3|mode=9 rvType=3 rvTime=97"
    "no_limit|mode=6 volume=6 limit=0" "drive|mode=6 volume=6" "drive_no_limit|mode=2 volume=4 limit=0"
    "dry_wet|mode=9 dryWet=35" "lfo|mode=6 lfo1Rate=0.7 LINK=sfCutoff:1:0.8 LINK=dryWet:2:0.5"
)
for rate in 48000 44100 88200 96000 32000; do
    for block in 512 37; do
        # The whole table at 48 kHz in 512-sample blocks, the output stage,
        # LFO and one mode of each kind elsewhere.
        for c in "${cases[@]}"; do
            name=${c%%|*}
            if [[ $rate != 48000 || $block != 512 ]]; then
                case $name in m[0-9] | no_limit | drive* | dry_wet | lfo) ;; *) continue ;; esac
            fi
            args=()
            for s in ${c#*|}; do
                case $s in
                    LINK=*) args+=(--link "${s#LINK=}") ;;
                    SC) args+=(--sidechain "$work/sc48000.wav") ;;
                    *) args+=(--set "$s") ;;
                esac
            done
            # Sidechain cases run at 48 kHz only, where the sidechain file's rate matches.
            [[ " ${args[*]} " == *" --sidechain "* && $rate != 48000 ]] && continue
            "$render" "${args[@]}" --block "$block" --tail 1 "$work/in$rate.wav" "$work/out.wav" >/dev/null
            echo "$name $rate $block $(sha256sum "$work/out.wav" | cut -c1-16)"
            if [[ -n $keep ]]; then cp "$work/out.wav" "$keep/${name}_${rate}_${block}.wav"; fi
        done
    done
done
