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
if [[ "${SANITIZE:-}" == *address* ]]; then
  # The leak check itself must work: a program that leaks on purpose has to be reported.
  report=$(./tests/sanitizer/leaker 2>&1 || true)
  if ! grep -q "ERROR: LeakSanitizer: detected memory leaks" <<<"$report"; then
    echo "LeakSanitizer did not report the deliberate leak of tests/sanitizer/leaker" >&2
    exit 1
  fi
  echo "LeakSanitizer reports the deliberate leak of tests/sanitizer/leaker"
fi
# LOAD=<n>: n times as many tests side by side as there are cores, the same tests on a busy machine.
load=${LOAD:-1}
if ! [[ "$load" =~ ^[1-9][0-9]*$ ]]; then
  echo "LOAD must be a whole number from 1 up, not \"$load\"" >&2
  exit 2
fi
# Each test starts its own X server (scripts/with-xvfb.sh); no test is run twice, so every failure counts.
ctest --output-on-failure -j"$(($(nproc) * load))" "$@"
