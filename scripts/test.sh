#!/usr/bin/env bash
# Sets up a fresh Debian 12, builds, and runs every test under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=$("$root/scripts/build.sh" | tail -n 1)
source "$root/scripts/env.sh"
HOME=$(mktemp -d)
export HOME
cd "$build"
# Each test starts its own X server (scripts/with-xvfb.sh); no test is run twice, so every failure counts.
ctest --output-on-failure -j"$(nproc)" "$@"
