#!/usr/bin/env bash
# Prints how many of the compilations in the given build folders since their
# stats logs were cleared came from the compiler cache.
set -uo pipefail
command -v ccache >/dev/null || exit 0
hits=0; total=0
for dir in "$@"; do
  log="$dir/ccache-stats.log"
  [ -s "$log" ] || continue
  line=$(CCACHE_STATSLOG="$log" ccache --show-log-stats 2>/dev/null | sed -n 's/^ *Hits: *\([0-9]*\) \/ *\([0-9]*\).*/\1 \2/p' | head -1)
  [ -n "$line" ] || continue
  hits=$((hits + ${line% *})); total=$((total + ${line#* }))
done
[ "$total" -gt 0 ] || { echo "compiler cache: nothing compiled"; exit 0; }
echo "compiler cache: $hits of $total compilations were hits ($((100 * hits / total))%)"
