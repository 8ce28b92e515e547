#!/usr/bin/env bash
# orvella-render, the offline host we ship: renders line up with the input,
# every bad input is refused with one line and leaves no output behind.
# usage: render_test.sh ORVELLA_RENDER WORK_DIR
set -u
render=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export HOME="$work" XDG_CONFIG_HOME="$work/.config"

"$render" --generate-demo-input in.wav --seconds 1 || fail "demo input"
"$render" --generate-demo-input short.wav --seconds 0.5 || fail "demo input"
"$render" --generate-demo-input other-rate.wav --seconds 1 --rate 44100 || fail "demo input"

# Aligned by default: with the dry path only, output equals input.
"$render" --set dryWet=0 --set limit=off in.wav dry.wav || fail "dry render"
python3 - <<'PY' || fail "dry render is not the input"
import struct, wave
def frames(path):
    import array
    with open(path, 'rb') as f:
        data = f.read()
    i = data.index(b'data') + 8
    return array.array('f', data[i:])
a, b = frames('in.wav'), frames('dry.wav')
assert len(a) == len(b), (len(a), len(b))
# The DC blocker is the only change: compare after a short settling time.
err = max(abs(x - y) for x, y in zip(a[20000:], b[20000:]))
assert err < 0.02, err
PY
"$render" --raw-latency --set dryWet=0 in.wav raw.wav || fail "raw render"
[[ $("$render" --info in.wav | sed -n 's/^latency: //p') == 60 ]] || fail "--info latency at 48 kHz"
[[ $("$render" --info --rate 44100 | sed -n 's/^latency: //p') == 56 ]] || fail "--info latency at 44.1 kHz"
[[ $("$render" --list-parameters | wc -l) -eq 66 ]] || fail "--list-parameters count"
"$render" --list-parameters | head -1 | grep -q $'^0\tmode\tmode\t0\t9\t0\tmeta$' || fail "--list-parameters first line"

"$render" --set mode=delay --set dlType=ping-pong --set swap=on --save-state s.bin in.wav a.wav || fail "settings by text"
"$render" --state s.bin in.wav b.wav || fail "render from a saved state"
cmp -s a.wav b.wav || fail "saved state does not reproduce the render"
"$render" --tail 0.5 in.wav tail.wav || fail "render with a tail"
[[ $(( ($(stat -c %s tail.wav) - $(stat -c %s in.wav)) / 8 )) -ge 24000 ]] || fail "--tail 0.5 did not add 24000 frames"

echo junk > junk.wav
bad=(
    "--set nosuch=1 in.wav out.wav|unknown parameter"
    "--set dryWet=150 in.wav out.wav|out of range"
    "--set dryWet=lots in.wav out.wav|unreadable"
    "--set mode=jazz in.wav out.wav|unknown choice"
    "missing.wav out.wav|not found"
    "junk.wav out.wav|not a readable audio file"
    "--sidechain short.wav in.wav out.wav|length"
    "--sidechain other-rate.wav in.wav out.wav|rate"
    "--state junk.wav in.wav out.wav|not a saved plug-in state"
    "--block 0 in.wav out.wav|--block"
    "in.wav|need an input and an output"
)
for case in "${bad[@]}"; do
    args=${case%%|*} want=${case#*|}
    # shellcheck disable=SC2086
    msg=$("$render" $args 2>&1 >/dev/null) && fail "accepted: $args"
    [[ $(wc -l <<<"$msg") -eq 1 ]] || fail "more than one line for: $args"
    grep -q -- "$want" <<<"$msg" || fail "message for \"$args\" does not say \"$want\": $msg"
    [[ -e out.wav ]] && fail "left an output behind for: $args"
    ls | grep -q '^\.\?out.*tmp\|temp' && fail "left a temporary file for: $args"
done
echo "orvella-render: aligned output, settings by text, state files and ${#bad[@]} refused inputs"
