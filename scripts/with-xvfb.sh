#!/usr/bin/env bash
# Runs a command under an X server of its own. Every test gets one, so tests never share a pointer, a key grab
# or a display number; -displayfd lets the server pick a free display itself (parallel `xvfb-run -a` calls race
# for one). -noreset: by default the server resets when its last client leaves and drops every connection that
# came in meanwhile, so a program started as the last one ends (a test that is no X client itself starts many)
# would fail to connect when the server is slow to notice that end.
# ORV_SCREEN sets the screen's size (default 1920x1080; always 96 dpi). ORV_WM=openbox runs a window manager
# beside the server, as every user's desktop has one: the command starts once it manages the screen.
set -u
dir=$(mktemp -d)
screen=${ORV_SCREEN:-1920x1080}
if ! [[ "$screen" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]; then
  echo "with-xvfb: ORV_SCREEN must be <width>x<height>, not \"$screen\"" >&2
  exit 2
fi
Xvfb -displayfd 3 -screen 0 "${screen}x24" -dpi 96 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
wm=
stop() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'stop; exit 143' TERM INT
# Until `file` has content, while process `pid` lives; false when it never came.
await() {
  for _ in $(seq 400); do
    [ -s "$1" ] && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$1" ]
}
if ! await "$dir/display" "$server"; then
  echo "with-xvfb: the X server did not start:" >&2
  cat "$dir/log" >&2
  stop
  exit 1
fi
export DISPLAY=":$(head -n 1 "$dir/display")"
case "${ORV_WM:-}" in
"") ;;
openbox)
  # Openbox runs its start-up command once it has taken the screen over.
  openbox --sm-disable --startup "sh -c 'echo ready >$dir/wm'" >"$dir/wm-log" 2>&1 &
  wm=$!
  if ! await "$dir/wm" "$wm"; then
    echo "with-xvfb: the window manager did not start:" >&2
    cat "$dir/wm-log" >&2
    stop
    exit 1
  fi
  ;;
*)
  echo "with-xvfb: ORV_WM \"$ORV_WM\" is not a window manager it knows (openbox)" >&2
  stop
  exit 2
  ;;
esac
"$@" &
child=$!
trap 'kill "$child" 2>/dev/null; stop; exit 143' TERM INT
wait "$child"
status=$?
stop
exit "$status"
