#!/usr/bin/env bash
# Runs a command under an X server of its own (1920x1080, 96 dpi). Every test gets one, so tests never
# share a pointer, a key grab or a display number; -displayfd lets the server pick a free display itself
# (parallel `xvfb-run -a` calls race for one). -noreset: by default the server resets when its last client
# leaves and drops every connection that came in meanwhile, so a program started as the last one ends (a test
# that is no X client itself starts many) would fail to connect when the server is slow to notice that end.
set -u
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'stop; exit 143' TERM INT
for _ in $(seq 400); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with-xvfb: the X server did not start:" >&2
  cat "$dir/log" >&2
  stop
  exit 1
fi
DISPLAY=":$(head -n 1 "$dir/display")" "$@" &
child=$!
trap 'kill "$child" 2>/dev/null; stop; exit 143' TERM INT
wait "$child"
status=$?
stop
exit "$status"
