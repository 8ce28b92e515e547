#!/usr/bin/env bash
# Starts the Standalone app on a private X server and checks its window: the
# plug-in's editor at its stored size, printed on its paper.
# usage: standalone_test.sh STANDALONE_BINARY WORK_DIR
set -u
app=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool xwininfo import convert; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh --test installs it)"
done
if [[ -z "${ORVELLA_STANDALONE_ON_X:-}" ]]; then
    ORVELLA_STANDALONE_ON_X=1 exec "$here/../support/with-xvfb.sh" bash "$0" "$@"
fi
[[ -x "$app" ]] || fail "Standalone app not built: $app"
rm -rf "$work" && mkdir -p "$work/home/.config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TOLVAR_UPDATES_URL=off

"$app" >"$work/app.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT
win=$(timeout 20 xdotool search --sync --onlyvisible --name "orvella lumen" | head -1)
[[ -n "$win" ]] || fail "no window named \"orvella lumen\": $(tail -5 "$work/app.log")"
sleep 1.5
read -r width height < <(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
import -window "$win" "$work/standalone.png" || fail "screenshot failed"
# JUCE's window frames the editor (784 px, its stored size) with a thin border,
# its title bar and the notice that the audio input is muted.
[[ $width -ge 784 && $width -le 800 ]] || fail "window is $width px wide for a 784 px editor"
[[ $height -ge 784 && $height -le 900 ]] || fail "window is $height px tall for a 784 px editor"
paper=$(convert "$work/standalone.png" -fuzz 7% -fill white -opaque '#ece5d6' -fill black +opaque white \
        -format '%[fx:mean]' info:)
awk -v f="$paper" 'BEGIN { exit !(f > 0.15) }' || fail "the window shows little of the paper colour ($paper)"
echo "standalone: window $width x $height, paper fraction $paper; screenshot $work/standalone.png"
