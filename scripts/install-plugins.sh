#!/usr/bin/env bash
# Installs the built plug-ins and app for this user: the VST3 into ~/.vst3, the LV2
# into ~/.lv2, the Standalone app, its desktop entry, icon and manual pages under
# ~/.local. What it creates is listed in ~/.local/share/orvella-lumen/installed so
# that scripts/uninstall-plugins.sh (make uninstall) removes exactly that.
set -euo pipefail
build="${1:-build}"
art="$build/OrvellaLumen_artefacts/Release"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
local_dir="$HOME/.local"
record_dir="$local_dir/share/orvella-lumen"
record="$record_dir/installed"

for f in "$art/VST3/orvella-lumen.vst3" "$art/LV2/orvella-lumen.lv2" "$art/Standalone/orvella-lumen"; do
    [[ -e "$f" ]] || { echo "not built: $f (run make build first)" >&2; exit 1; }
done

# A former install is removed first, including bundles of the old names with a blank.
"$here/uninstall-plugins.sh" --quiet
rm -rf "$HOME/.vst3/orvella lumen.vst3" "$HOME/.lv2/orvella lumen.lv2"

created=()
make_dir() { # creates a folder and its missing parents, remembering the new ones
    local d=$1 missing=()
    while [[ ! -d "$d" ]]; do missing=("$d" "${missing[@]}"); d=$(dirname "$d"); done
    for d in "${missing[@]}"; do mkdir "$d" && created+=("$d"); done
}
put() { # put SOURCE DEST: copies a file or bundle, remembering it
    make_dir "$(dirname "$2")"
    cp -R "$1" "$2"
    created+=("$2")
}

make_dir "$record_dir"
put "$art/VST3/orvella-lumen.vst3" "$HOME/.vst3/orvella-lumen.vst3"
put "$art/LV2/orvella-lumen.lv2" "$HOME/.lv2/orvella-lumen.lv2"
put "$art/Standalone/orvella-lumen" "$local_dir/bin/orvella-lumen"
[[ -x "$build/tools/orvella-render" ]] && put "$build/tools/orvella-render" "$local_dir/bin/orvella-render"
[[ -f "$build/tools/orvella-render.1" ]] && put "$build/tools/orvella-render.1" "$local_dir/share/man/man1/orvella-render.1"
[[ -f "$build/orvella-lumen.1" ]] && put "$build/orvella-lumen.1" "$local_dir/share/man/man1/orvella-lumen.1"
put "$here/../resources/desktop/orvella-lumen.svg" "$local_dir/share/icons/hicolor/scalable/apps/orvella-lumen.svg"
# ~/.local/bin may not be on PATH: the per-user entry names the app by its full path.
make_dir "$local_dir/share/applications"
sed "s|^Exec=orvella-lumen$|Exec=\"$local_dir/bin/orvella-lumen\"|" "$here/../resources/desktop/orvella-lumen.desktop" \
    >"$local_dir/share/applications/orvella-lumen.desktop"
created+=("$local_dir/share/applications/orvella-lumen.desktop")

# Newest last, so removal in reverse order empties folders before removing them.
printf '%s\n' "${created[@]}" "$record" >"$record"
echo "VST3 installed in: $HOME/.vst3/orvella-lumen.vst3"
echo "LV2 installed in:  $HOME/.lv2/orvella-lumen.lv2"
echo "Standalone app:    $local_dir/bin/orvella-lumen (and in the desktop's menu)"
echo "Remove them with:  make uninstall"
