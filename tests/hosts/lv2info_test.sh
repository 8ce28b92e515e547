#!/usr/bin/env bash
# lilv's lv2info reads the bundle's description as LV2 hosts do.
source "$(dirname "$0")/common.sh"
need lv2info
export LV2_PATH=$(dirname "$lv2_bundle")

grep -q "<$lv2_uri>" "$lv2_bundle/manifest.ttl" || fail "manifest.ttl does not name <$lv2_uri>"
info=$(lv2info "$lv2_uri" 2>&1) || fail "lv2info does not find <$lv2_uri>: $info"
echo "$info" > "$work/lv2info.txt"

grep -Eq "^[[:space:]]*Name:[[:space:]]+orvella lumen$" <<<"$info" || fail "name is not \"orvella lumen\""
audio_ports=$(grep -c "http://lv2plug.in/ns/lv2core#AudioPort" <<<"$info" || true)
[[ $audio_ports -eq 6 ]] || fail "expected 6 audio ports (2 in, 2 sidechain, 2 out), lv2info lists $audio_ports"
for symbol in audio_in_1 audio_in_2 audio_in_3 audio_in_4 audio_out_1 audio_out_2; do
    grep -q "Symbol:[[:space:]]*$symbol\$" <<<"$info" || fail "port $symbol missing"
done

# JUCE describes parameters as writable patch parameters in the bundle's ttl.
params=$(cat "$lv2_bundle"/*.ttl | grep -c "a lv2:Parameter" || true)
[[ $params -eq 66 ]] || fail "expected 66 parameters in the description, found $params"
for label in '"mode"' '"dry/wet"' '"LFO 2b Unipolar"'; do
    grep -q "rdfs:label $label" "$lv2_bundle"/*.ttl || fail "parameter $label missing"
done
echo "lv2info: <$lv2_uri> \"orvella lumen\", $audio_ports audio ports, $params parameters"
