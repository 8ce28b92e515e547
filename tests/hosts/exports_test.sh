#!/usr/bin/env bash
# A plug-in bundle exports its format's entry points and nothing else: any other
# symbol can bind to a same-named one of the host or of another plug-in.
# Arguments: VST3 bundle, LV2 bundle.
set -euo pipefail
vst3="$1"
lv2="$2"

check() {
    local what="$1" library="$2" expected="$3"
    local actual
    actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
    if [[ "$actual" != "$expected" ]]; then
        echo "$what exports: $(nm -D --defined-only "$library" | wc -l) symbols, expected only: $expected" >&2
        nm -D --defined-only "$library" | c++filt | head -40 >&2
        return 1
    fi
    echo "$what exports: $actual"
}

shopt -s nullglob
vst3_libs=("$vst3"/Contents/x86_64-linux/*.so)
lv2_libs=("$lv2"/*.so)
[[ ${#vst3_libs[@]} -eq 1 && ${#lv2_libs[@]} -eq 1 ]] || { echo "bundle libraries not found" >&2; exit 1; }

status=0
check VST3 "${vst3_libs[0]}" "GetPluginFactory ModuleEntry ModuleExit " || status=1
check LV2 "${lv2_libs[0]}" "lv2_descriptor lv2ui_descriptor " || status=1
exit $status
