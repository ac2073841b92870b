#!/usr/bin/env bash
# Runs a command under an X server of its own. Every test gets one, so tests never share a pointer, a key grab
# or a display number; -displayfd lets the server pick a free display itself (parallel `xvfb-run -a` calls race
# for one). -noreset: by default the server resets when its last client leaves and drops every connection that
# came in meanwhile, so a program started as the last one ends (a test that is no X client itself starts many)
# would fail to connect when the server is slow to notice that end.
# ORV_SCREEN sets the screen's size (default 1920x1080); "<W1>x<H1>+<W2>x<H2>" makes two monitors
# side by side, tops aligned, on one screen (RandR monitors, which the window managers and, through the Xinerama
# they make, Qt see as two screens). ORV_WM=openbox or ORV_WM=metacity runs a window manager beside the server, as
# every user's desktop has one: the command starts once it manages the screen. ORV_PANEL=<thickness> (with a
# window manager) adds a panel along the edge ORV_PANEL_EDGE names (top, bottom or left; bottom by default) that
# reserves that thickness, so the available area is smaller than the screen; ORV_PANEL_BIN names the panel
# program (tests/desktop/panel.cpp). ORV_DPI sets the screen's dots per inch (default 96): at 192 Qt scales by 2
# by itself, as on a large screen. ORV_FONT=<family> makes that font the only Chinese font the command's
# fontconfig sees, as on a desktop where it is the one installed: every other font with Chinese in it is left out.
set -u
dir=$(mktemp -d)
dpi=${ORV_DPI:-96}
if ! [[ "$dpi" =~ ^[1-9][0-9]*$ ]]; then
  echo "with-xvfb: ORV_DPI must be a whole number, not \"$dpi\"" >&2
  rm -rf "$dir"
  exit 2
fi
screen=${ORV_SCREEN:-1920x1080}
if ! [[ "$screen" =~ ^([1-9][0-9]*)x([1-9][0-9]*)(\+([1-9][0-9]*)x([1-9][0-9]*))?$ ]]; then
  echo "with-xvfb: ORV_SCREEN must be <width>x<height>[+<width>x<height>], not \"$screen\"" >&2
  exit 2
fi
monitors=()
if [ -n "${BASH_REMATCH[3]}" ]; then
  first=(${BASH_REMATCH[1]} ${BASH_REMATCH[2]})
  second=(${BASH_REMATCH[4]} ${BASH_REMATCH[5]})
  screen="$((first[0] + second[0]))x$((first[1] > second[1] ? first[1] : second[1]))"
  # name, then width/mm x height/mm + x + y at the screen's dpi
  monitors=("first $((first[0]))/$((first[0] * 254 / dpi / 10))x$((first[1]))/$((first[1] * 254 / dpi / 10))+0+0"
    "second $((second[0]))/$((second[0] * 254 / dpi / 10))x$((second[1]))/$((second[1] * 254 / dpi / 10))+$((first[0]))+0")
fi
# The fontconfig file that leaves out every Chinese font but family `$1`, or false when no installed font is it.
# A file holds several faces (a family and its monospaced sister): it stays when one of them is that family.
write_font_config() {
  local line kept rejected=""
  kept=$(fc-list ":lang=zh:family=$1" file | sed 's/: *$//' | sort -u)
  [ -n "$kept" ] || return 1
  while IFS= read -r line; do
    grep -qxF "$line" <<<"$kept" || rejected+="      <glob>$line</glob>"$'\n'
  done < <(fc-list :lang=zh file | sed 's/: *$//' | sort -u)
  cat >"$dir/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include>/etc/fonts/fonts.conf</include>
  <selectfont>
    <rejectfont>
$rejected    </rejectfont>
  </selectfont>
</fontconfig>
EOF
}
if [ -n "${ORV_FONT:-}" ]; then
  if ! write_font_config "$ORV_FONT"; then
    echo "with-xvfb: no installed Chinese font is \"$ORV_FONT\" (fc-list :lang=zh family)" >&2
    rm -rf "$dir"
    exit 2
  fi
  export FONTCONFIG_FILE="$dir/fonts.conf"
fi
Xvfb -displayfd 3 -screen 0 "${screen}x24" -dpi "$dpi" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
wm=
panel=
stop() {
  [ -n "$panel" ] && kill "$panel" 2>/dev/null && wait "$panel" 2>/dev/null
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
if [ ${#monitors[@]} -gt 0 ]; then
  read -r name geometry <<<"${monitors[0]}"
  xrandr --setmonitor "$name" "$geometry" screen >"$dir/log" 2>&1 &&
    read -r name geometry <<<"${monitors[1]}" &&
    xrandr --setmonitor "$name" "$geometry" none >>"$dir/log" 2>&1 || {
    echo "with-xvfb: the monitors could not be made:" >&2
    cat "$dir/log" >&2
    stop
    exit 1
  }
  # Qt 5 reads RandR outputs, of which Xvfb has one; the Xinerama the server makes of the monitors has both.
  export QT_XCB_NO_XRANDR=1
fi
# Until the window manager `wm` has taken the screen over (it names itself on the root window), or false.
await_wm() {
  for _ in $(seq 400); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$wm" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
wm_failed() {
  echo "with-xvfb: the window manager did not start:" >&2
  cat "$dir/wm-log" >&2
  stop
  exit 1
}
case "${ORV_WM:-}" in
"") ;;
openbox)
  # Openbox runs its start-up command once it has taken the screen over.
  openbox --sm-disable --startup "sh -c 'echo ready >$dir/wm'" >"$dir/wm-log" 2>&1 &
  wm=$!
  await "$dir/wm" "$wm" || wm_failed
  ;;
metacity)
  # Without a session bus or compositing, as on a plain X desktop; it keeps its settings in a HOME of its own.
  HOME="$dir" XDG_CONFIG_HOME="$dir" DBUS_SESSION_BUS_ADDRESS=disabled: metacity --no-composite --sm-disable \
    >"$dir/wm-log" 2>&1 &
  wm=$!
  await_wm || wm_failed
  ;;
*)
  echo "with-xvfb: ORV_WM \"$ORV_WM\" is not a window manager it knows (openbox, metacity)" >&2
  stop
  exit 2
  ;;
esac
if [ -n "${ORV_PANEL:-}" ]; then
  edge=${ORV_PANEL_EDGE:-bottom}
  if [ -z "$wm" ] || ! [[ "$ORV_PANEL" =~ ^[1-9][0-9]*$ ]] || ! [[ "$edge" =~ ^(top|bottom|left)$ ]] \
    || [ ! -x "${ORV_PANEL_BIN:-}" ]; then
    echo "with-xvfb: ORV_PANEL needs a thickness, a window manager (ORV_WM), the panel program (ORV_PANEL_BIN)" \
      "and an ORV_PANEL_EDGE of top, bottom or left" >&2
    stop
    exit 2
  fi
  "$ORV_PANEL_BIN" "$ORV_PANEL" "$edge" >"$dir/panel" 2>"$dir/panel-log" &
  panel=$!
  if ! await "$dir/panel" "$panel"; then
    echo "with-xvfb: the window manager took no room for the panel:" >&2
    cat "$dir/panel-log" >&2
    stop
    exit 1
  fi
fi
"$@" &
child=$!
trap 'kill "$child" 2>/dev/null; stop; exit 143' TERM INT
wait "$child"
status=$?
# A failure under a window manager may be the manager's: what it said, and whether it outlived the command.
if [ "$status" -ne 0 ] && [ -n "$wm" ]; then
  kill -0 "$wm" 2>/dev/null || echo "with-xvfb: the window manager ended before the command" >&2
  [ -s "$dir/wm-log" ] && { echo "with-xvfb: the window manager's log:" >&2; cat "$dir/wm-log" >&2; }
fi
stop
exit "$status"
