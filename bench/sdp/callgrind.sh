#!/usr/bin/env bash
# Instructions (callgrind), heap allocations and heap bytes (the sizes asked of operator new) per
# parse + write of a WebRTC offer.
# Usage: bench/sdp/callgrind.sh [build folder, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
driver="$build/bench-tools/vennari_sdp_callgrind"
[ -x "$driver" ] || { echo "callgrind.sh: $driver not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-14s %8s %14s %12s %11s %8s\n' offer bytes instructions allocations heap-bytes target
for offer in audio-1k webrtcbin-3k; do
  out="$work/$offer.out"
  line=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" "$driver" "$offer" 2>/dev/null)
  instructions=$(grep -E '^(summary|totals):' "$out" | head -n 1 | awk '{print $2}')
  allocations=$(echo "$line" | awk '{print $2}')
  bytes=$(echo "$line" | awk '{print $4}')
  heap=$(echo "$line" | awk '{print $8}')
  target="-"
  [ "$offer" = audio-1k ] && target="80000"
  printf '%-14s %8s %14s %12s %11s %8s\n' "$offer" "$bytes" "$instructions" "$allocations" "$heap" \
    "$target"
done
