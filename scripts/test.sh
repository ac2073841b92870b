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
# Under heavy parallel load Xvfb now and then refuses a new client at start-up; such a test gets one more run.
xvfb ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2 "$@"
