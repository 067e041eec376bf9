#!/usr/bin/env bash
# Instructions (callgrind) per typed decode of each payload of the decode benchmark, and per byte.
# Usage: bench/graphql/callgrind.sh [build folder, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
driver="$build/bench-tools/vennari_graphql_decode_callgrind"
[ -x "$driver" ] || { echo "callgrind.sh: $driver not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-12s %9s %14s %10s\n' payload bytes instructions per-byte
for payload in products live-calls call-logs; do
  out="$work/$payload.out"
  line=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" "$driver" "$payload" 2>/dev/null)
  instructions=$(grep -E '^(summary|totals):' "$out" | head -n 1 | awk '{print $2}')
  bytes=$(echo "$line" | awk '{print $2}')
  printf '%-12s %9s %14s %10.1f\n' "$payload" "$bytes" "$instructions" "$(echo "$instructions / $bytes" | bc -l)"
done
