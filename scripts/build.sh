#!/usr/bin/env bash
# Configures and builds into build/ (or build-<sanitizers>/ when SANITIZE is set, e.g. SANITIZE=address,undefined).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build${SANITIZE:+-${SANITIZE//,/-}}"
bench=ON
[ -n "${SANITIZE:-}" ] && bench=OFF
cmake -S "$root" -B "$build" -DSANITIZE="${SANITIZE:-}" -DORV_BENCH=$bench >&2
cmake --build "$build" -j"$(nproc)" >&2
echo "$build"
