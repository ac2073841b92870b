#!/usr/bin/env bash
# Sets up a fresh Debian 12, builds, starts the local test service and runs the client against it
# (on the user's X display, or under Xvfb when there is none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=$("$root/scripts/build.sh" | tail -n 1)
source "$root/scripts/env.sh"

info=$(mktemp)
"$build/tests/service/orvanta-test-service" --phones 4 >"$info" &
service=$!
trap 'kill $service 2>/dev/null || true; rm -f "$info"' EXIT
for _ in $(seq 100); do grep -q '^token ' "$info" && break; sleep 0.1; done
ORVANTA_BASE_URL=$(awk '$1=="http"{print $2}' "$info")
ORVANTA_CA_FILE=$(awk '$1=="ca"{print $2}' "$info")
export ORVANTA_BASE_URL ORVANTA_CA_FILE
echo "local test service at $ORVANTA_BASE_URL"

cd "$build/bin" # the client runs in its application folder
if [ -n "${DISPLAY:-}" ]; then
  "./Orvanta云手机" "$@"
else
  xvfb "./Orvanta云手机" "$@"
fi
