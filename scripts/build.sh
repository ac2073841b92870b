#!/usr/bin/env bash
# Configures and builds into build/ (or build-<sanitizers>/ when SANITIZE is set, e.g. SANITIZE=address,undefined).
# Arguments name the targets to build (e.g. orv_programs, what scripts/run.sh starts); without any, everything.
# The build's own progress goes to standard error; the last line of standard output is the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build${SANITIZE:+-${SANITIZE//,/-}}"
bench=ON
[ -n "${SANITIZE:-}" ] && bench=OFF
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
echo "build.sh: configuring $build" >&2
cmake -S "$root" -B "$build" -DSANITIZE="${SANITIZE:-}" -DORV_BENCH=$bench >&2
echo "build.sh: building ${*:-everything} (-j$(nproc)); the percentages count what these need" >&2
cmake --build "$build" -j"$(nproc)" "${targets[@]+"${targets[@]}"}" >&2
echo "$build"
