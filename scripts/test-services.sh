#!/usr/bin/env bash
# Starts the services the tests need in a private folder, runs the given
# command with them, then stops them.
set -uo pipefail

D=$(mktemp -d "${TMPDIR:-/tmp}/torvi-test-services.XXXXXX")
chmod 700 "$D"
bus_pid=""

# What the bus started for the tests lives on after it (the document portal
# keeps its FUSE mount in the runtime folder): the bus is its process
# group's leader, so the whole group goes, and what is still mounted in the
# folder is let go before the folder is removed.
cleanup() {
  if [ -n "$bus_pid" ]; then
    kill -TERM -- "-$bus_pid" 2>/dev/null || kill -TERM "$bus_pid" 2>/dev/null
    for _ in $(seq 100); do
      kill -0 -- "-$bus_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$bus_pid" 2>/dev/null
  fi
  wait 2>/dev/null
  # Deepest first; /proc/self/mounts writes a space as \040.
  awk -v d="$D" '{ gsub(/\\040/, " ", $2) } index($2, d "/") == 1 { print length($2) "\t" $2 }' /proc/self/mounts |
    sort -rn | cut -f2- | while IFS= read -r m; do
      fusermount3 -u -z "$m" 2>/dev/null || fusermount -u -z "$m" 2>/dev/null || umount -l "$m" 2>/dev/null
    done
  rm -rf "$D"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$D/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
export QT_QUICK_BACKEND=software

# A private D-Bus session bus, on a socket in the folder: tests that run in a
# network namespace of their own reach it too (an abstract socket would not).
if command -v dbus-daemon >/dev/null; then
  out=$(dbus-daemon --session --fork --address="unix:dir=$D" --print-address=1 --print-pid=1) || out=""
  if [ -n "$out" ]; then
    export DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
    bus_pid=$(echo "$out" | sed -n 2p)
  fi
fi

"$@"
