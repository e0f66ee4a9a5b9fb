#!/usr/bin/env bash
# Runs a command with a temporary folder of its own (TMPDIR), and fails when
# the command left anything of the program's tests (torvi-*) in it: each test
# removes what it makes. Its own folder keeps the check apart from whatever
# else runs on the machine. The folder goes either way.
set -uo pipefail

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tests.XXXXXX")
# Open to all like /tmp: some tests drop to another user.
chmod 1777 "$tmp"
trap 'rm -rf "$tmp"' EXIT
TMPDIR=$tmp "$@"
status=$?
left=$(find "$tmp" -mindepth 1 -maxdepth 1 -name 'torvi-*' -printf '%f\n' | sort)
if [ -n "$left" ]; then
  # With what they hold, which tells the test that made them.
  echo "left in the temporary folder by the tests:" >&2
  for f in $left; do
    echo "  $f" >&2
    (cd "$tmp" && find "$f" -mindepth 1 | head -n 20 | sed 's/^/    /' >&2)
  done
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
