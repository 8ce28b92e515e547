#!/usr/bin/env bash
# orvella-render, the offline host we ship, tried as a command-line user would:
# aligned renders, every format written and read back, pipes, exit statuses,
# automation and links that show in the sound, progress and warnings on
# standard error, memory that does not grow with the input, and --help, the
# manual page and the parser telling the same story.
# usage: render_test.sh ORVELLA_RENDER MAN_PAGE WORK_DIR
set -u
render=$1 manpage=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export HOME="$work" XDG_CONFIG_HOME="$work/.config"

# Samples of any file sox reads, as text (one per line, interleaved).
samples() { sox "$1" -t f32 - | python3 -c 'import sys, array; a = array.array("f", sys.stdin.buffer.read()); print("\n".join(map(str, a)))'; }
# Largest difference between two files' samples after the DC blocker has settled.
maxdiff() {
    python3 - "$1" "$2" <<'PY'
import array, subprocess, sys
def f(p): return array.array('f', subprocess.run(['sox', p, '-t', 'f32', '-'], capture_output=True, check=True).stdout)
a, b = f(sys.argv[1]), f(sys.argv[2])
assert len(a) == len(b), (len(a), len(b))
print(max(abs(x - y) for x, y in zip(a[20000:], b[20000:])))
PY
}
less_than() { python3 -c "import sys; sys.exit(0 if float('$1') < float('$2') else 1)"; }
# Spectral centroid in Hz of a stretch of a file's left channel, from sox's
# spectrum (stat -freq): where the sound's energy sits, over time.
brightness() {
    sox "$1" -n remix 1 trim "$2" "$3" stat -freq 2>&1 \
        | awk 'NF == 2 && $1 ~ /^[0-9.]+$/ { s += $1 * $2; m += $2 } END { printf "%d\n", s / m }'
}

"$render" --generate-demo-input in.wav --seconds 1 || fail "demo input"
"$render" --generate-demo-input short.wav --seconds 0.5 || fail "demo input"
"$render" --generate-demo-input other-rate.wav --seconds 1 --rate 44100 || fail "demo input"

# --- Aligned by default: with the dry path only, output equals input. -------
"$render" --set dryWet=0 --set limit=off in.wav dry.wav || fail "dry render"
less_than "$(maxdiff in.wav dry.wav)" 0.02 || fail "dry render is not the input"
"$render" --raw-latency --set dryWet=0 in.wav raw.wav || fail "raw render"
[[ $("$render" --info in.wav | sed -n 's/^latency: //p') == 60 ]] || fail "--info latency at 48 kHz"
[[ $("$render" --info --rate 44100 | sed -n 's/^latency: //p') == 56 ]] || fail "--info latency at 44.1 kHz"

# --- Parameters: listed with a header and every choice's texts; set by text. --
"$render" --list-parameters > params.txt || fail "--list-parameters"
head -1 params.txt | grep -q $'^index\tid\tname\tminimum\tmaximum\tdefault\tdefault text\taccepts$' || fail "--list-parameters header"
[[ $(wc -l < params.txt) -eq 67 ]] || fail "--list-parameters: header and 66 parameters"
grep -q $'^0\tmode\tmode\t0\t9\t0\tmeta\tmeta|frequency shifter|delay|doppler panner|wavefolder|bit crusher|stereo filter|dual filter|ensemble|reverbs$' params.txt \
    || fail "--list-parameters does not show every choice of mode"
grep -q $'\tdlType\t.*\tdual|analog|ping-pong$' params.txt || fail "--list-parameters: dlType's choices"

"$render" --set pitch=C#4 --set volume=-6dB --set metaAlgorithm="fold -> diode" --set fsShift="+150 hz" \
    --set mode=4 --set limit=OFF --save-state texts.bin in.wav texts.wav || fail "values by their display texts"
for want in 'id="pitch" value="61.0"' 'id="volume" value="-6.0"' 'id="metaAlgorithm" value="18.75"' \
    'id="mode" value="4.0"' 'id="limit" value="0.0"'; do
    grep -aq "$want" texts.bin || fail "state after the texts lacks $want"
done
"$render" --set mode=delay --set dlType=ping-pong --set swap=on --save-state s.bin in.wav a.wav || fail "settings by text"
"$render" --state s.bin in.wav b.wav || fail "render from a saved state"
cmp -s a.wav b.wav || fail "saved state does not reproduce the render"
# --- Patches: each factory patch sounds (not silent, not clipped); a patch file
# made from a saved state renders as that state does, links and all. ----------
[[ $("$render" --list-patches | tr '\n' ' ') == "init ghent trieste " ]] || fail "--list-patches: $("$render" --list-patches)"
for patch in $("$render" --list-patches); do
    "$render" -q --factory "$patch" --save-state "factory-$patch.bin" in.wav "factory-$patch.wav" || fail "--factory $patch"
    grep -aq "presetName=\"$patch\"" "factory-$patch.bin" || fail "--factory $patch did not load $patch"
    samples "factory-$patch.wav" | python3 -c '
import math, sys
x = [float(v) for v in sys.stdin]
rms = math.sqrt(sum(v * v for v in x) / len(x))
clipped = sum(1 for v in x if abs(v) >= 0.999)
sys.exit(0 if rms > 0.003 and clipped == 0 else "rms %.5f, %d clipped samples" % (rms, clipped))' \
        || fail "factory patch $patch is silent or clipped"
done
grep -aq 'lfoLinks="dfCutoff1:1 dfCutoff2:2"' factory-ghent.bin || fail "a factory patch's links did not load"
"$render" --set mode=delay --set dlType=dual --link dlHead:2:0.7 --save-state linked.bin in.wav linked.wav || fail "linked render"
tail -c +9 linked.bin | head -c -1 > mine.patch
"$render" --patch mine.patch in.wav patch.wav || fail "--patch"
cmp -s linked.wav patch.wav || fail "a patch file does not render as the state it came from"
"$render" --factory ghent --set mode=delay --save-state over.bin in.wav over.wav || fail "--factory then --set"
grep -aq 'id="mode" value="2.0"' over.bin || fail "--set did not apply after --factory"

"$render" --tail 0.5 in.wav tail.wav || fail "render with a tail"
[[ $(soxi -s tail.wav) -eq $(( $(soxi -s in.wav) + 24000 )) ]] || fail "--tail 0.5 did not add 24000 frames"

# --- Formats: each written at each depth, then read back through the renderer. --
for f in wav:16 wav:24 wav:32 aif:16 aiff:24 flac:16 flac:24; do
    ext=${f%:*} bits=${f#*:} out="dry$bits.$ext"
    "$render" --bits "$bits" --set dryWet=0 --set limit=off in.wav "$out" || fail "writing $out"
    info=$(soxi "$out" 2>&1)
    grep -qi warn <<<"$info" && fail "soxi warns about $out: $info"
    grep -q "Precision *: $([[ $bits == 32 ]] && echo 25 || echo "$bits")-bit" <<<"$info" || fail "$out is not $bits-bit: $info"
    less_than "$(maxdiff in.wav "$out")" 0.02 || fail "$out does not hold the input"
    "$render" --set dryWet=0 --set limit=off "$out" "back-$out.wav" || fail "reading $out back"
    less_than "$(maxdiff in.wav "back-$out.wav")" 0.04 || fail "$out read back is not the input"
done
# 16-bit output is dithered: digital silence becomes steps of -1, 0 and 1, not all 0.
sox -n -r 48000 -c 2 silence.wav trim 0 0.5
"$render" --bits 16 --set dryWet=0 silence.wav silence16.wav || fail "16-bit render of silence"
steps=$(sox silence16.wav -t s16 - | python3 -c 'import sys, array; a = array.array("h", sys.stdin.buffer.read()); print(sorted(set(a)))')
[[ $steps == "[-1, 0, 1]" ]] || fail "16-bit silence is not triangular dither of one step: $steps"

# --- Standard input and output, in a sox pipe. ---------------------------------
sox in.wav -b 16 -t wav - | "$render" -q --set mode=delay - - | sox -t wav - piped.flac
[[ "${PIPESTATUS[*]}" == "0 0 0" ]] || fail "sox | orvella-render - - | sox: ${PIPESTATUS[*]}"
[[ $(soxi -s piped.flac) -eq $(soxi -s in.wav) ]] || fail "the pipe changed the length"
"$render" - stdin.wav < in.wav && cmp -s stdin.wav <("$render" in.wav -) || fail "stdin to file and file to stdout disagree"
"$render" in.wav - | cmp -s - stdin.wav || fail "standard output differs from the file"
soxi stdin.wav 2>&1 | grep -qi warn && fail "soxi warns about our WAV"

# --- Exit statuses: 0 success, 1 usage, 2 processing; as --help says. ---------
help=$("$render" --help) || fail "--help"
for code in 0 1 2; do grep -q "^  $code  " <<<"$help" || fail "--help does not explain exit status $code"; done
echo junk > junk.wav
python3 - <<'PY'
import struct
# A 77 kB WAV whose header claims about 4 GB of samples.
data = b'\x00\x01' * 38500
fmt = struct.pack('<HHIIHH', 1, 2, 48000, 48000 * 4, 4, 16)
open('liar.wav', 'wb').write(b'RIFF' + struct.pack('<I', 0xFFFFFFF0) + b'WAVEfmt ' + struct.pack('<I', 16) + fmt
                              + b'data' + struct.pack('<I', 0xFFFFFF00) + data)
PY
bad=(
    "1|--set nosuch=1 in.wav out.wav|unknown parameter"
    "1|--set dryWet=150 in.wav out.wav|out of range"
    "1|--set dryWet=1.2.3 in.wav out.wav|unreadable"
    "1|--set mode=4294967298 in.wav out.wav|out of range"
    "1|--set mode=jazz in.wav out.wav|unknown choice"
    "1|--automate sfCutoff=0:20,x:90 in.wav out.wav|not a time"
    "1|--link sfCutoff:5 in.wav out.wav|LFO must be 1 to 4"
    "1|--link sfCutoff:1:0.5 --link dlHead:1:0.7 in.wav out.wav|two depths"
    "1|--nosuch in.wav out.wav|unknown option"
    "1|--block 0 in.wav out.wav|--block"
    "1|--bits 32 in.wav out.flac|WAV only"
    "1|in.wav out.flac.txt|cannot write"
    "1|in.wav out|cannot write"
    "1|in.wav|need an input and an output"
    "1|--set nosuch=1 missing.wav out.wav|unknown parameter"
    "1|--factory nope in.wav out.wav|unknown factory patch"
    "1|--factory ghent --patch mine.patch in.wav out.wav|pick one"
    "2|--patch missing.patch in.wav out.wav|not found"
    "2|--patch junk.wav in.wav out.wav|not a patch file"
    "2|missing.wav out.wav|not found"
    "2|junk.wav out.wav|not a readable audio file"
    "2|--sidechain short.wav in.wav out.wav|length"
    "2|--sidechain other-rate.wav in.wav out.wav|rate"
    "2|--state junk.wav in.wav out.wav|not a saved plug-in state"
    "2|in.wav nofolder/out.wav|does not exist"
    "2|- out.wav|not a WAV stream"
)
for case in "${bad[@]}"; do
    IFS='|' read -r code args want <<<"$case"
    # shellcheck disable=SC2086
    msg=$("$render" $args 2>&1 >/dev/null </dev/null)
    status=$?
    [[ $status -eq $code ]] || fail "exit status $status, not $code, for: $args ($msg)"
    [[ $(wc -l <<<"$msg") -eq 1 ]] || fail "more than one line for: $args"
    grep -q -- "$want" <<<"$msg" || fail "message for \"$args\" does not say \"$want\": $msg"
    ls out* >/dev/null 2>&1 && fail "left an output behind for: $args"
    ls -a | grep -q 'temp\|tmp' && fail "left a temporary file for: $args"
done

# A header that claims far more than the file holds: the file's size wins, fast
# and without the memory the claim would need.
( ulimit -v 2000000; timeout 30 "$render" liar.wav liar-out.wav 2>/dev/null ) || fail "a lying WAV header was trusted"
[[ $(soxi -s liar-out.wav) -eq 19250 ]] || fail "a lying WAV header: $(soxi -s liar-out.wav) frames, not the 19250 it holds"
"$render" liar.wav liar-out.wav 2>&1 | grep -q 'warning: input holds 19250 samples, not the' || fail "no warning about the lying header"
# The same for FLAC, whose header length the file's size bounds only loosely:
# reading finds where the samples end.
python3 - <<'PY'
d = bytearray(open('dry16.flac', 'rb').read())
# STREAMINFO's total-samples field: the low 36 bits of bytes 18 to 25.
v = int.from_bytes(d[18:26], 'big') | (2**36 - 1)
d[18:26] = v.to_bytes(8, 'big')
open('liar.flac', 'wb').write(d)
PY
( ulimit -v 2000000; timeout 30 "$render" -q --set dryWet=0 --set limit=off liar.flac liar-flac.wav ) || fail "a lying FLAC header"
"$render" -q --set dryWet=0 --set limit=off dry16.flac honest-flac.wav || fail "honest FLAC"
cmp -s liar-flac.wav honest-flac.wav || fail "a FLAC file whose header overstates its length renders differently"

# --- Progress and warnings on standard error. ----------------------------------
"$render" --progress in.wav p.wav 2> progress.txt || fail "--progress"
[[ $(grep -c '^orvella-render: *[0-9]*% (0:0[01] of 0:01)$' progress.txt) -eq 11 ]] || fail "progress lines: $(cat progress.txt)"
"$render" in.wav p.wav 2> none.txt && [[ ! -s none.txt ]] || fail "progress shown on a file without --progress"
# On a terminal the bar is redrawn in place and ends its line.
python3 - "$render" <<'PY' || fail "no progress bar on a terminal, or a stream taken from one"
import os, pty, subprocess, sys
leader, follower = pty.openpty()
run = subprocess.Popen([sys.argv[1], 'in.wav', 'tty.wav'], stderr=follower, stdout=subprocess.DEVNULL)
os.close(follower)
seen = b''
while True:  # read while it runs, so a full terminal buffer never stalls it
    try:
        chunk = os.read(leader, 65536)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
text = seen.decode()
assert run.wait() == 0, run.returncode
assert text.count('\r') >= 10 and '100% 0:01 of 0:01' in text and text.endswith('\n'), repr(text[-200:])
# An audio stream is never read from or written to a terminal.
leader, follower = pty.openpty()
for args, where in ((['-', 'x.wav'], 'stdin'), (['in.wav', '-'], 'stdout')):
    streams = {'stdin': subprocess.DEVNULL, 'stdout': subprocess.DEVNULL, 'stderr': subprocess.PIPE}
    streams[where] = follower
    run = subprocess.run([sys.argv[1]] + args, **streams)
    assert run.returncode == 1 and b'is a terminal' in run.stderr, (args, run.returncode, run.stderr)
PY
"$render" -q --progress in.wav p.wav 2> quiet.txt && [[ ! -s quiet.txt ]] || fail "-q is not quiet"
"$render" --set source=sidechain in.wav p.wav 2> warn.txt || fail "sidechain carrier without a sidechain"
grep -q 'warning: the carrier source is the sidechain but no --sidechain' warn.txt || fail "no warning: $(cat warn.txt)"
"$render" --set source=sidechain --sidechain in.wav in.wav p.wav 2> warn.txt && [[ ! -s warn.txt ]] || fail "warned with a sidechain"

# --- Automation and links show in the sound over time. -------------------------
sox -n -r 48000 -c 2 noise.wav synth 4 whitenoise vol 0.3
filter=(--set "mode=stereo filter" --set sfRes=10)
"$render" "${filter[@]}" --automate sfCutoff=0:10,4:90 noise.wav sweep.wav || fail "automated sweep"
printf '# the same sweep from a file\n0:10\n4:90\n' > sweep.txt
"$render" "${filter[@]}" --automate sfCutoff=@sweep.txt noise.wav sweep-file.wav || fail "automation from a file"
cmp -s sweep.wav sweep-file.wav || fail "automation from a file differs from the same points inline"
prev=0
for t in 0.2 1.2 2.2 3.2; do
    b=$(brightness sweep.wav $t 0.6)
    less_than "$(( prev * 2 ))" "$b" || fail "the sweep's spectrum does not rise by an octave or more each second: $prev then $b Hz at $t s"
    prev=$b
done
"$render" "${filter[@]}" --set sfCutoff=40 noise.wav still.wav || fail "still filter"
"$render" "${filter[@]}" --set sfCutoff=40 --set lfo1Rate=0.2 --link sfCutoff:1:1 --save-state link.bin noise.wav link.wav \
    || fail "render with a link"
grep -aq 'lfoLinks="sfCutoff:1"' link.bin || fail "the link is not stored as the editor stores it"
grep -aq 'id="lfo1Depth" value="1.0"' link.bin || fail "the link's depth is not LFO 1's depth"
for t in 0 2; do
    [[ $t == 0 ]] && f=still.wav || f=link.wav
    declare "low_$t=$(brightness $f 0.1 0.3)" "high_$t=$(brightness $f 1.8 0.4)"
done
less_than "$(( high_0 * 3 / 2 ))" "$(( low_0 * 2 ))" || fail "the still filter moves: $low_0 $high_0"
less_than "$(( low_2 * 3 ))" "$high_2" || fail "the linked LFO does not move the cutoff audibly: $low_2 then $high_2"

# --- --help, the manual page and the parser agree. -----------------------------
"$render" --man | cmp -s - "$manpage" || fail "the installed manual page is not what --man prints"
from_help=$(grep -oE '^  (-[a-z], )?--[a-z-]+' <<<"$help" | grep -oE -- '--[a-z-]+' | sort)
from_man=$(grep -oE '^(\\fB\\-[a-z]\\fR, )?\\fB\\-\\-([a-z]|\\-)+' "$manpage" | grep -oE '\\fB\\-\\-([a-z]|\\-)+' | sed 's/\\fB//; s/\\-/-/g' | sort)
[[ -n $from_help && $from_help == "$from_man" ]] || fail "--help and the manual page list different options"
for opt in $from_help; do
    msg=$("$render" "$opt" 2>&1 >/dev/null </dev/null)
    grep -q "unknown option" <<<"$msg" && fail "$opt is in --help but the parser refuses it"
done
[[ $(grep -c '^\.TP$' "$manpage") -eq $(( $(wc -l <<<"$from_help") + 3 )) ]] || fail "manual page: options plus three exit statuses"
if command -v man >/dev/null; then
    MANWIDTH=100 man -l "$manpage" 2>&1 | grep -q 'orvella-render \[options\] IN OUT' || fail "man cannot render the page"
fi

echo "orvella-render: formats, pipes, ${#bad[@]} refused command lines, automation, links, progress, manual"
