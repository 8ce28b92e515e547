#!/usr/bin/env bash
# Runs a command on a private X server: Xvfb picks a free display itself, the
# command gets it as DISPLAY, and the server is stopped by its PID afterwards.
# Usage: with-xvfb.sh [-s WxHxD] command args...
set -euo pipefail
screen=1600x1200x24
if [[ "${1:-}" == "-s" ]]; then screen=$2; shift 2; fi
command -v Xvfb >/dev/null || { echo "with-xvfb: Xvfb is not installed" >&2; exit 77; }

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 20 display <"$fifo" || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
"$@"
