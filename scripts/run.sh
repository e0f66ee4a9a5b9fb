#!/usr/bin/env bash
# Starts the server; without a display it uses Qt's offscreen platform.
set -euo pipefail
bin=$1; shift
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "torvi-server: no display found, using Qt's offscreen platform (no window or tray will be visible)" >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec "$bin" "$@"
