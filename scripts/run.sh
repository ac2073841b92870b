#!/usr/bin/env bash
# Sets up a fresh Debian 12, builds the programs it starts (the tests and benchmarks are scripts/test.sh's),
# starts the local test service and runs the client against it (on the user's X display, or under Xvfb when there
# is none). The user signs in on the service's login page;
# with --token the service's token goes on the command line instead (see README).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=$("$root/scripts/build.sh" orv_programs | tail -n 1)
source "$root/scripts/env.sh"

# The service's own switches (an announcement, a phone about to expire, the account's size, refusing phones and
# their screenshot) go to the service, --token and the rest to the client.
service_args=(--phones 4)
client_args=()
while [ $# -gt 0 ]; do
  case "$1" in
  --announcement | --expiring-days | --devices | --phones | --screenshot)
    [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
    service_args+=("$1" "$2")
    shift 2
    ;;
  --refusing-phones)
    service_args+=("$1")
    shift
    ;;
  *)
    client_args+=("$1")
    shift
    ;;
  esac
done
set -- "${client_args[@]+"${client_args[@]}"}"

info=$(mktemp)
"$build/tests/service/orvanta-test-service" "${service_args[@]}" >"$info" &
service=$!
trap 'kill $service 2>/dev/null || true; rm -f "$info"' EXIT
for _ in $(seq 100); do grep -q '^token ' "$info" && break; sleep 0.1; done
ORVANTA_BASE_URL=$(awk '$1=="https"{print $2}' "$info")
ORVANTA_CA_FILE=$(awk '$1=="ca"{print $2}' "$info")
ORVANTA_STORAGE_REGION_URL=$(awk '$1=="region"{print $2}' "$info")
ORVANTA_SITE_URL=$(awk '$1=="site"{print $2}' "$info")
ORVANTA_MAKER_URL=$(awk '$1=="maker"{print $2}' "$info")
export ORVANTA_BASE_URL ORVANTA_CA_FILE ORVANTA_STORAGE_REGION_URL ORVANTA_SITE_URL ORVANTA_MAKER_URL
echo "local test service at $ORVANTA_BASE_URL"

cd "$build/bin" # the client runs in its application folder
if [ "${1:-}" = "--token" ]; then
  shift
  # Signed in by token, the main window shows itself only maximised ("showMax" in set.ini).
  touch set.ini
  if grep -q '^showMax=' set.ini; then
    sed -i 's/^showMax=.*/showMax=true/' set.ini
  elif grep -q '^\[General\]' set.ini; then
    sed -i '/^\[General\]/a showMax=true' set.ini
  else
    printf '[General]\nshowMax=true\n' | cat - set.ini >set.ini.new && mv set.ini.new set.ini
  fi
  set -- "$(awk '$1=="token"{print $2}' "$info")" "$@"
fi
if [ -n "${DISPLAY:-}" ]; then
  "./Orvanta云手机" "$@"
else
  xvfb "./Orvanta云手机" "$@"
fi
