#!/usr/bin/env bash
# Runs a command on a private X server: the first free display from :90 up, the
# command gets it as DISPLAY, and the server is stopped by its PID afterwards.
# Low numbers stay free because JUCE (in hosts and plug-ins run by other tests)
# falls back to :0 when DISPLAY is unset, and would die with a server it never
# asked for when that server stops.
# Usage: with-xvfb.sh [-s WxHxD] command args...
set -euo pipefail
screen=1600x1200x24
if [[ "${1:-}" == "-s" ]]; then screen=$2; shift 2; fi
command -v Xvfb >/dev/null || { echo "with-xvfb: Xvfb is not installed" >&2; exit 77; }

fifo=$(mktemp -u)
mkfifo "$fifo"
xvfb=
trap '[[ -n "$xvfb" ]] && { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }; rm -f "$fifo"' EXIT
display=
for n in $(seq 90 389); do
    # Xvfb writes the number once it is ready, or exits (closing the pipe) when
    # the display is taken, possibly by a run started at the same moment.
    Xvfb ":$n" -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb=$!
    if read -r -t 20 display <"$fifo"; then break; fi
    wait "$xvfb" 2>/dev/null || true
    xvfb=
    display=
done
[[ -n "$display" ]] || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
"$@"
