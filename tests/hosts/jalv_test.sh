#!/usr/bin/env bash
# Runs the LV2 bundle in jalv on JACK's dummy back end and plays a file through
# it with ecasound: a real host, in real time, no sound card.
source "$(dirname "$0")/common.sh"
need jackd jack_wait jack_lsp jalv ecasound sox soxi
export LV2_PATH=$(dirname "$lv2_bundle")
start_dummy_jack orvella_test

client=orvella
jalv -i -x -n "$client" "$lv2_uri" </dev/null >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids=("$jalv_pid" "${pids[@]}")
for _ in $(seq 1 100); do
    jack_lsp 2>/dev/null | grep -q "^$client:audio_out_2$" && break
    kill -0 "$jalv_pid" 2>/dev/null || break
    sleep 0.1
done
jack_lsp | grep -q "^$client:audio_out_2$" || fail "jalv did not bring up the plug-in: $(tail -5 "$work/jalv.log")"
for port in audio_in_1 audio_in_2 audio_in_3 audio_in_4 audio_out_1; do
    jack_lsp | grep -q "^$client:$port$" || fail "jalv shows no port $port"
done

make_tone "$work/in.wav" 2
timeout 60 ecasound -q -t:2.2 \
    -a:play -i "$work/in.wav" -o "jack_multi,$client:audio_in_1,$client:audio_in_2" \
    -a:rec -f:f32_le,2,48000 -i "jack_multi,$client:audio_out_1,$client:audio_out_2" -o "$work/out.wav" \
    >"$work/ecasound.log" 2>&1 || fail "ecasound failed: $(tail -3 "$work/ecasound.log")"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv died while processing: $(tail -5 "$work/jalv.log")"

frames=$(frames_of "$work/out.wav")
peak=$(peak_of "$work/out.wav")
[[ $frames -ge 96000 ]] || fail "recorded only $frames frames"
awk -v p="$peak" 'BEGIN { exit !(p > 0.01 && p <= 0.8901) }' || fail "output peak $peak is not a processed signal within the limiter's ceiling"
echo "jalv: $frames frames through <$lv2_uri>, peak $peak"
