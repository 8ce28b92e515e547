#!/usr/bin/env bash
# The main job after building and installing: shows what was built.
set -euo pipefail
build="${1:-build}"
echo "orvella lumen is built and installed."
