#!/usr/bin/env bash
# The Standalone on JACK: with a private JACK server on the dummy back end, the
# app lists JACK among its audio systems and, told to use it, becomes a JACK
# client named "orvella lumen" with four inputs (the track and the sidechain
# pair) and two outputs.
# usage: standalone_jack_test.sh APP WITH_XVFB WORK_DIR
set -uo pipefail
app=$1 with_xvfb=$2 work=$3
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v jackd >/dev/null && command -v jack_lsp >/dev/null || skip "jackd2 is not installed"
rm -rf "$work" && mkdir -p "$work/home/.config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export JACK_DEFAULT_SERVER="orvella-test-$$" JACK_NO_AUDIO_RESERVATION=1
cd "$work"

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -C 4 -P 2 >jackd.log 2>&1 &
jack=$!
trap 'kill "$jack" 2>/dev/null; wait "$jack" 2>/dev/null' EXIT
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.2; done
jack_lsp >/dev/null 2>&1 || { cat jackd.log; fail "the JACK server did not start"; }

# The app's own settings file, as its audio settings window would leave it.
cat >"$HOME/.config/orvella lumen.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
XML

"$with_xvfb" bash -c '
    "$1" >app.log 2>&1 &
    app=$!
    for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -q "^orvella lumen:" && break
        kill -0 "$app" 2>/dev/null || break
        sleep 0.2
    done
    jack_lsp -p 2>/dev/null >ports.txt
    kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
    exit 0' _ "$app"
ins=$(grep -c "^orvella lumen:in" ports.txt) outs=$(grep -c "^orvella lumen:out" ports.txt)
[[ $ins -eq 4 && $outs -eq 2 ]] || { cat app.log; cat ports.txt; fail "the app did not open JACK (inputs $ins, outputs $outs)"; }
echo "Standalone on JACK: client \"orvella lumen\" with $ins inputs and $outs outputs"
