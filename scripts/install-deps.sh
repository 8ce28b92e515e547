#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --test, the test suite) needs,
# and only those that are missing. Works as root or as a user with sudo.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxext-dev libgl-dev libcurl4-openssl-dev
    libpng-dev libjpeg-dev zlib1g-dev
    # FLAC for orvella-render: Debian's JUCE ships no copy of libFLAC of its own
    libflac-dev
    # the Standalone's JACK back end
    libjack-jackd2-dev
    fonts-dejavu-core fonts-liberation2
    # the two typefaces the editor embeds (both SIL Open Font License)
    fonts-inter fonts-ebgaramond
    # configuring the project also sets up the test and benchmark targets
    libgtest-dev libgmock-dev libbenchmark-dev
)
if [[ "${1:-}" == "--test" ]]; then
    packages+=(
        xvfb xauth xdotool x11-utils imagemagick lilv-utils jalv jackd2 ecasound sox python3 ardour
        # reading and validating the LV2 description: lilv's headers, lv2_validate and the
        # schemas it checks against (lv2-dev), sord_validate beneath it
        liblilv-dev lv2-dev sordi
        # a second LV2 host that scans plug-ins its own way
        audacity
        # the engine's second build and the sanitized builds in the test command:
        # Clang, its sanitizer runtimes and libFuzzer
        clang-14 libclang-rt-14-dev
    )
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
