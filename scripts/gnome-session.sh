#!/bin/bash
# Runs a test command inside a headless GNOME Shell on Wayland of its own
# (its own network and mount namespaces, buses, PipeWire and portals), with
# the session's variables exported, and ends the session after it.
# A test list request runs as it is. Where the desktop's packages or the
# right to make namespaces are missing, the command runs with
# TORVI_GNOME_MISSING set to the reason, and its tests skip.
KIT=$(cd "$(dirname "$(readlink -f "$0")")/../server/tests/gnome/kit" && pwd)
for a in "$@"; do
  case $a in --gtest_list_tests*) exec "$@" ;; esac
done

if [ -z "${TORVI_GNOME_INSIDE:-}" ]; then
  for p in gnome-shell Xwayland pipewire wireplumber pipewire-pulse gst-launch-1.0 \
           /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gnome; do
    if ! command -v "$p" >/dev/null 2>&1; then
      TORVI_GNOME_MISSING="$p is not installed" exec "$@"
    fi
  done
  if [ "$(id -u)" != 0 ] || ! unshare -n -m --propagation private true 2>/dev/null; then
    TORVI_GNOME_MISSING="it needs root, to make its own network and mount namespaces" exec "$@"
  fi
  TORVI_GNOME_INSIDE=1 exec unshare -n -m --propagation private -- "$0" "$@"
fi

W=$(mktemp -d /tmp/torvi-gnome.XXXXXX) || exit 1
"$KIT/gnome-session-headless" start "$W" 1280x800 120 >&2 || { rm -rf "$W"; exit 1; }
set -a
. "$W/env"
set +a
export TORVI_GNOME_KIT=$KIT TORVI_GNOME_DIR=$W
"$@"
rc=$?
# A process of the session that outlived its end is the test's failure too.
"$KIT/gnome-session-headless" stop "$W" >&2 || [ "$rc" != 0 ] || rc=1
rm -rf "$W"
exit $rc
