#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tessary and opens the welcome
# document. Without a display (a server, a container) the window opens inside a
# virtual X server (xvfb-run), and a screenshot of it is written to
# build/welcome.png so that you can see what it shows.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" imagemagick
build_tessary

document=${1:-$ROOT/docs/welcome.md}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD_DIR/tessary" "$document"
fi

echo "No display: running Tessary under xvfb-run for 8 seconds; screenshot in $BUILD_DIR/welcome.png"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  "$1" "$2" & app=$!
  sleep 8
  import -window root "$3" || true
  kill "$app" 2>/dev/null; wait "$app" 2>/dev/null; true
' _ "$BUILD_DIR/tessary" "$document" "$BUILD_DIR/welcome.png"
