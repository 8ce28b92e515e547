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
sox long.wav minute.wav trim 0 60 || fail "cutting a minute"
# Peak memory of a render, measured in a child of its own so the figures do not mix.
peak() {
    python3 - "$render" "$@" <<'PY'
import resource, subprocess, sys
run = subprocess.run(sys.argv[1:2] + ['-q', '--set', 'mode=stereo filter'] + sys.argv[2:])
if run.returncode != 0:
    sys.exit('FAIL: orvella-render %s exited with %d' % (' '.join(sys.argv[2:]), run.returncode))
print('%.1f' % (resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0))
PY
}
minute=$(peak minute.wav minute.flac) || exit 1
hour=$(peak long.wav long.flac) || exit 1
echo "orvella-render: peak memory $minute MB for one minute, $hour MB for 60 minutes"
python3 -c "import sys; sys.exit(0 if $hour < 200 and $hour < $minute + 10 else 1)" \
    || fail "peak memory $hour MB for 60 minutes (one minute: $minute MB): not under 200 MB, or growing with the length"
[[ $(soxi -s long.flac) -eq 28800000 ]] || fail "the output is not 60 minutes long: $(soxi -s long.flac) frames"
sox long.flac -n trim 3590 stat 2>&1 | awk '/RMS +amplitude/ { exit !($3 > 0.05) }' || fail "the last seconds are silent"
rm -f long.wav long.flac minute.wav minute.flac
