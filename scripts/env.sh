# Sourced by the run and test scripts: what WebEngine and OpenGL need under X11/Xvfb.
# Chromium's sandbox cannot run as root; for every other user it stays on.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d) # mktemp makes it 0700, as Qt wants
  export XDG_RUNTIME_DIR
fi
xvfb() { "$(dirname "${BASH_SOURCE[0]}")/with-xvfb.sh" "$@"; }
# Software GL (llvmpipe) otherwise starts a rasterizer thread pool per GL context; every tile has one.
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
