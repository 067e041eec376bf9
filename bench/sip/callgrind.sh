#!/usr/bin/env bash
# Instructions (callgrind) and heap allocations per received message: copied in, parsed,
# sanity-checked and freed.
# Usage: bench/sip/callgrind.sh [build folder, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
driver="$build/bench-tools/vennari_sip_syntax_callgrind"
[ -x "$driver" ] || { echo "callgrind.sh: $driver not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-14s %8s %14s %12s %8s\n' message bytes instructions allocations target
for message in invite.sip register.sip; do
  out="$work/$message.out"
  line=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" "$driver" "$message" 2>/dev/null)
  instructions=$(grep -E '^(summary|totals):' "$out" | head -n 1 | awk '{print $2}')
  allocations=$(echo "$line" | awk '{print $2}')
  bytes=$(echo "$line" | awk '{print $6}')
  target="-"
  [ "$message" = invite.sip ] && target="28000/10"
  printf '%-14s %8s %14s %12s %8s\n' "$message" "$bytes" "$instructions" "$allocations" "$target"
done
