#!/usr/bin/env bash
# Audacity 3.2 scans the LV2 bundle at start-up in a validating process of its
# own and records each plug-in in its registry; it must come out valid and enabled.
# (Audacity sends its block lengths as 8-byte values labelled atom:Int: the
# plug-in's own LV2 entry point takes them.)
source "$(dirname "$0")/common.sh"
need audacity
export LV2_PATH=$(dirname "$lv2_bundle")
export XDG_DATA_HOME="$HOME/.local/share"
registry="$HOME/.config/audacity/pluginregistry.cfg"

entry() { [[ -f $registry ]] && grep -A9 "^Path=$lv2_uri$" "$registry"; }
"$here/../support/with-xvfb.sh" bash -c '
    audacity >"$1/audacity.log" 2>&1 &
    app=$!
    for _ in $(seq 240); do
        [[ -f "$2" ]] && grep -A9 "^Path=$3$" "$2" | grep -q "^Valid=" && break
        kill -0 "$app" 2>/dev/null || break
        sleep 0.25
    done
    kill "$app" 2>/dev/null; sleep 1; kill -9 "$app" 2>/dev/null; wait "$app" 2>/dev/null
    exit 0' _ "$work" "$registry" "$lv2_uri"
found=$(entry) || fail "Audacity did not register <$lv2_uri>: $(tail -3 "$work/audacity.log")"
grep -q "^Valid=1$" <<<"$found" || fail "Audacity registered the plug-in as invalid: $found"
grep -q "^Enabled=1$" <<<"$found" || fail "Audacity registered the plug-in disabled: $found"
grep -q "^Name=orvella lumen$" <<<"$found" || fail "Audacity shows another name: $found"
echo "audacity: <$lv2_uri> registered valid and enabled"
