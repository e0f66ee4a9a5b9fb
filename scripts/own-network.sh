#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so
# that tests which bind the program's fixed ports can run side by side.
# Without the right to make one (no root and no user namespaces) the command
# runs as it is.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' own-network "$@"
fi
exec "$@"
