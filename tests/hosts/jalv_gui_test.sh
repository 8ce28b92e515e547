#!/usr/bin/env bash
# Opens the LV2 bundle's editor in jalv.gtk3, a GTK host that embeds X11 plug-in
# windows, on a private X server, and checks the screenshot: the editor's window
# is there, square, and printed on its paper.
source "$(dirname "$0")/common.sh"
need jackd jack_wait jalv.gtk3 xdotool import convert Xvfb
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${ORVELLA_JALV_GUI_ON_X:-}" ]]; then
    ORVELLA_JALV_GUI_ON_X=1 exec "$here/../support/with-xvfb.sh" bash "$0" "$@"
fi
export LV2_PATH=$(dirname "$lv2_bundle")
start_dummy_jack orvella_gui

jalv.gtk3 -n orvella "$lv2_uri" >"$work/jalv.log" 2>&1 &
jalv=$!
pids=("$jalv" "${pids[@]}")

# The plug-in's own window is a child of jalv's: the square one of at least
# 420 px among all windows on the server.
find_editor() {
    xwininfo -root -tree | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) {
        split($i, g, /[x+-]/); if (g[1] == g[2] && g[1] >= 420) { print $1, g[1]; exit } } }'
}
editor="" size=0
for _ in $(seq 1 150); do
    kill -0 "$jalv" 2>/dev/null || fail "jalv.gtk3 exited: $(tail -5 "$work/jalv.log")"
    read -r editor size < <(find_editor) || true
    [[ -n "$editor" ]] && break
    sleep 0.1
done
[[ -n "$editor" ]] || fail "no square editor window of at least 420 px appeared in jalv.gtk3: $(xwininfo -root -tree | grep -c 0x) windows"
sleep 1.5 # let the first frames paint
xwininfo -id "$editor" >"$work/editor-window.txt"
import -window root "$work/jalv-gtk3.png" || fail "screenshot failed"
import -window "$editor" "$work/editor.png" || fail "screenshot of the editor window failed"

# Most of the editor is paper, under its dot screen and grain.
paper=$(convert "$work/editor.png" -fuzz 7% -fill white -opaque '#ece5d6' -fill black +opaque white \
        -format '%[fx:mean]' info:)
awk -v f="$paper" 'BEGIN { exit !(f > 0.15) }' || fail "the editor window shows little of the paper colour ($paper)"
echo "jalv.gtk3: editor window $size x $size, $(printf '%.0f' "$(awk -v f="$paper" 'BEGIN{print f*100}')") % paper; screenshot $work/jalv-gtk3.png"
