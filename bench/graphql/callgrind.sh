#!/usr/bin/env bash
# Instructions (callgrind) per typed decode of each payload of the decode benchmark, and per byte;
# then per decode through the client's own path from the answer's bytes ("client-"), against
# simdjson's On-Demand walk of the same answer ("on-demand-"), and their ratio; last, the same
# records read through the general value ("general-"), as the client read them before.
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
count() {  # prints "bytes instructions" of one run of the driver
  local out="$work/$1.out" line
  line=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" "$driver" "$1" 2>/dev/null)
  echo "$(echo "$line" | awk '{print $2}') $(grep -E '^(summary|totals):' "$out" | head -n 1 | awk '{print $2}')"
}
for payload in products live-calls call-logs; do
  read -r bytes instructions < <(count "$payload")
  printf '%-12s %9s %14s %10.1f\n' "$payload" "$bytes" "$instructions" "$(echo "$instructions / $bytes" | bc -l)"
done
echo
printf '%-12s %9s %14s %10s %14s %8s %14s\n' answer bytes client per-byte on-demand ratio general
for payload in products live-calls call-logs; do
  read -r bytes client < <(count "client-$payload")
  read -r _ walk < <(count "on-demand-$payload")
  read -r _ general < <(count "general-$payload")
  printf '%-12s %9s %14s %10.1f %14s %8.2f %14s\n' "$payload" "$bytes" "$client" \
    "$(echo "$client / $bytes" | bc -l)" "$walk" "$(echo "$client / $walk" | bc -l)" "$general"
done
