#!/usr/bin/env bash
# orvella-render streams: a synthesised 60-minute input goes through in blocks,
# and the renderer's peak memory stays far below what holding the file would
# take (the input alone is 55 MB, its float form 230 MB, the float output 1.4 GB).
# usage: render_long_test.sh ORVELLA_RENDER WORK_DIR
set -u
render=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export HOME="$work" XDG_CONFIG_HOME="$work/.config"

# A mono 8 kHz file keeps the disk use small; the engine runs at 96 kHz whatever
# the file's rate, so the work is that of any hour of audio.
sox -n -r 8000 -c 1 -b 16 long.wav synth 3600 sine 220-880 vol 0.5 || fail "synthesising the input"
python3 - "$render" <<'PY' || exit 1
import resource, subprocess, sys
render = sys.argv[1]
run = subprocess.run([render, '-q', '--set', 'mode=stereo filter', 'long.wav', 'long.flac'])
if run.returncode != 0:
    sys.exit('FAIL: the 60-minute render exited with %d' % run.returncode)
peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0
print('orvella-render: 60 minutes rendered with a peak of %.1f MB' % peak_mb)
if peak_mb >= 200:
    sys.exit('FAIL: peak memory %.1f MB, not under 200 MB' % peak_mb)
PY
[[ $(soxi -s long.flac) -eq 28800000 ]] || fail "the output is not 60 minutes long: $(soxi -s long.flac) frames"
sox long.flac -n trim 3590 stat 2>&1 | awk '/RMS +amplitude/ { exit !($3 > 0.05) }' || fail "the last seconds are silent"
rm -f long.wav long.flac
