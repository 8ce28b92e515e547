# Shared by the host test scripts: arguments, a throwaway home, skipping and
# failing with one clear line, and a test tone made with sox.
# usage (sourced): common.sh VST3_BUNDLE LV2_BUNDLE LV2_URI WORK_DIR
set -u
vst3_bundle=$1 lv2_bundle=$2 lv2_uri=$3 work=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
need() { for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test installs it)"; done; }

rm -rf "$work"
mkdir -p "$work/home/.config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
# No update check against the real site: an address that may not be fetched turns it off.
export TOLVAR_UPDATES_URL=off
[[ -d "$lv2_bundle" ]] || fail "LV2 bundle not built: $lv2_bundle"
[[ -d "$vst3_bundle" ]] || fail "VST3 bundle not built: $vst3_bundle"
lv2_bundle=$(cd "$lv2_bundle" && pwd) vst3_bundle=$(cd "$vst3_bundle" && pwd)

# A stereo test signal: a tone on the left, a different tone on the right.
make_tone() { # make_tone OUT.wav SECONDS
    sox -n -r 48000 -b 32 -e floating-point -c 2 "$1" synth "$2" sine 220 sine 330 gain -9 remix 1 2 ||
        fail "sox could not make a test signal"
}

# Starts a JACK server of this run's own (NAME_<pid>) on the dummy back end,
# 48 kHz and 256 frames, and waits for it. Every PID in the array pids is
# stopped when the script exits, the first first.
start_dummy_jack() { # start_dummy_jack NAME
    export JACK_DEFAULT_SERVER="$1_$$"
    export JACK_NO_AUDIO_RESERVATION=1
    pids=()
    trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done' EXIT
    jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
    pids+=($!)
    jack_wait -w -t 10 >/dev/null 2>&1 || fail "jackd (dummy) did not start: $(tail -3 "$work/jackd.log")"
}

# Prints the peak amplitude of a file (sox stat).
peak_of() { sox "$1" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}'; }
frames_of() { soxi -s "$1"; }
