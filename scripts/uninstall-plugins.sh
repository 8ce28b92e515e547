#!/usr/bin/env bash
# Removes what scripts/install-plugins.sh installed for this user (make uninstall),
# and the folders it created if they are empty now. Bundles of the old names with a
# blank go as well. --quiet prints nothing when there is nothing to remove.
set -euo pipefail
quiet=0
[[ "${1:-}" == "--quiet" ]] && quiet=1
record="$HOME/.local/share/orvella-lumen/installed"
removed=0
for old in "$HOME/.vst3/orvella lumen.vst3" "$HOME/.lv2/orvella lumen.lv2"; do
    [[ -e "$old" ]] && rm -rf "$old" && removed=1
done
if [[ -f "$record" ]]; then
    mapfile -t paths <"$record"
    for ((i = ${#paths[@]} - 1; i >= 0; i--)); do
        p=${paths[i]}
        case "$p" in "$HOME"/*) ;; *) continue ;; esac # only ever inside this home
        if [[ -d "$p" && ! -L "$p" && "$p" != *.vst3 && "$p" != *.lv2 ]]; then
            rmdir "$p" 2>/dev/null || true # a folder we made: only if nothing else is in it
        else
            rm -rf "$p"
        fi
    done
    removed=1
fi
if [[ $quiet -eq 0 ]]; then
    [[ $removed -eq 1 ]] && echo "orvella lumen removed for ${USER:-$(id -un)}" || echo "orvella lumen is not installed for this user"
fi
