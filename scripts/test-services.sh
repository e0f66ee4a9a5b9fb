#!/usr/bin/env bash
# Starts the services the tests need in a private folder, runs the given
# command with them, then stops them.
set -uo pipefail

D=$(mktemp -d "${TMPDIR:-/tmp}/torvi-test-services.XXXXXX")
chmod 700 "$D"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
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
    pids+=("$(echo "$out" | sed -n 2p)")
  fi
fi

"$@"
