#!/usr/bin/env bash
# Instructions (callgrind), heap allocations and heap bytes (the sizes asked of operator new) of
# the receive path, per message of tests/app/sip/data/corpus:
#   1. the whole cycle of one received message: copied in, parsed, sanity-checked and freed;
#   2. each request but the ACK with its To made sips:, which the sanity check refuses with a
#      stateless 416: the cycle, and the 416 alone (a refused ACK is dropped, never answered);
#   3. the answers the user agent writes for a request: the stateless 404 (reply_sl) for a
#      request not for it, and the text of a 200 (replyText) as it answers an OPTIONS;
#   4. the INVITE with N Record-Route header lines: the cycle, and the cost of one header;
#   5. the MESSAGE with a body of N bytes: the cycle, and the cost of one byte of body;
#   sites (not part of all): each allocation of one message's receive cycle, its size and the
#      function and line it was asked from (the driver run without callgrind; default invite.sip).
# Usage: bench/sip/callgrind.sh [build folder, default build]
#        [section: all|cycle|sips|answers|rr|body|sites] [message for sites]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
section=${2:-all}
driver="$build/bench-tools/vennari_sip_syntax_callgrind"
corpus="$root/tests/app/sip/data/corpus"
[ -x "$driver" ] || { echo "callgrind.sh: $driver not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "instructions allocations heap-bytes message-bytes" of one driver run.
run() {
  local out="$work/run.out" line
  if ! line=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
    "$driver" "$@" 2>/dev/null); then
    echo "callgrind.sh: $* did not give the expected outcome: $line" >&2
    exit 1
  fi
  local instructions
  instructions=$(grep -E '^(summary|totals):' "$out" | head -n 1 | awk '{print $2}')
  echo "$instructions $(echo "$line" | awk '{print $2, $4, $8}')"
}

messages=()
requests=()
for path in "$corpus"/*.sip; do
  message=$(basename "$path")
  messages+=("$message")
  head -c 8 "$path" | grep -q '^SIP/2.0' || requests+=("$message")
done

if [ "$section" = sites ]; then
  message=${3:-invite.sip}
  echo "Allocations of the receive cycle of $message (size, then where it was asked):"
  VENNARI_SIP_ASKED=1 "$driver" "$message" cycle 2>"$work/asked" >/dev/null
  total=0
  while read -r _ size object offset; do
    total=$((total + size))
    # The innermost three places in the project's own code, innermost first.
    where=$(addr2line -f -i -e "$object" "$offset" | paste - - |
      { grep -E $'\t.*/(app|bench)/' || true; } | head -n 3 | sed -E 's#.*/((app|bench)/)#\1#' |
      paste -sd' ' | sed 's/ / < /g')
    # A call from the standard library's own code: its function, without template arguments.
    [ -n "$where" ] || where=$(addr2line -C -f -e "$object" "$offset" | head -n 1 |
      sed -E ':a; s/<[^<>]*>//g; ta' | cut -c1-120)
    printf '%7s  %s\n' "$size" "$where"
  done < <(grep '^asked [0-9]' "$work/asked")
  echo "total $total"
  exit 0
fi

if [ "$section" = all ] || [ "$section" = cycle ]; then
  echo "Receive cycle (copied in, parsed, sanity-checked, freed):"
  printf '%-20s %6s %13s %7s %11s %9s\n' message bytes instructions allocs heap-bytes target
  for message in "${messages[@]}"; do
    read -r ins allocs heap bytes < <(run "$message" cycle)
    target="-"
    [ "$message" = invite.sip ] && target="28000/10"
    printf '%-20s %6s %13s %7s %11s %9s\n' "$message" "$bytes" "$ins" "$allocs" "$heap" "$target"
  done
  echo
fi

# Two measures of each request side by side: two_measures <title> <mode> <mode> [skip-ack]
two_measures() {
  echo "$1"
  printf '%-20s %13s %7s %11s | %13s %7s %11s\n' message instructions allocs heap-bytes \
    instructions allocs heap-bytes
  for message in "${requests[@]}"; do
    [ "${4:-}" = skip-ack ] && [ "$message" = ack.sip ] && continue  # an ACK is never answered
    read -r ins allocs heap _ < <(run "$message" "$2")
    read -r bins ballocs bheap _ < <(run "$message" "$3")
    printf '%-20s %13s %7s %11s | %13s %7s %11s\n' "$message" "$ins" "$allocs" "$heap" \
      "$bins" "$ballocs" "$bheap"
  done
  echo
}

if [ "$section" = all ] || [ "$section" = sips ]; then
  two_measures "Requests with a sips: To, refused with the stateless 416 (cycle | the 416 alone):" \
    sips answer416 skip-ack
fi

if [ "$section" = all ] || [ "$section" = answers ]; then
  two_measures "Answers written for a request (stateless 404 | text of a 200):" answer404 reply200 \
    skip-ack
fi

if [ "$section" = all ] || [ "$section" = rr ]; then
  echo "invite.sip with N Record-Route lines (<sip:edge1.example.net;transport=wss;lr>):"
  printf '%4s %13s %7s %11s | %-29s\n' N instructions allocs heap-bytes \
    "per header: ins allocs bytes"
  read -r ins0 allocs0 heap0 _ < <(run invite.sip rr 0)
  printf '%4s %13s %7s %11s |\n' 0 "$ins0" "$allocs0" "$heap0"
  for n in 1 4 8; do
    read -r ins allocs heap _ < <(run invite.sip rr "$n")
    printf '%4s %13s %7s %11s | %9s %7s %11s\n' "$n" "$ins" "$allocs" "$heap" \
      "$(((ins - ins0) / n))" "$(awk -v a="$allocs" -v b="$allocs0" -v n="$n" \
        'BEGIN{printf "%.2f", (a-b)/n}')" "$(((heap - heap0) / n))"
  done
fi

if [ "$section" = all ] || [ "$section" = body ]; then
  [ "$section" = all ] && echo
  echo "message.sip with a body of N bytes:"
  printf '%8s %13s %7s %11s | %s\n' N instructions allocs heap-bytes "per byte: ins"
  read -r ins0 allocs0 heap0 _ < <(run message.sip body 0)
  printf '%8s %13s %7s %11s |\n' 0 "$ins0" "$allocs0" "$heap0"
  for n in 1500 16000 158000; do
    read -r ins allocs heap _ < <(run message.sip body "$n")
    printf '%8s %13s %7s %11s | %s\n' "$n" "$ins" "$allocs" "$heap" \
      "$(awk -v a="$ins" -v b="$ins0" -v n="$n" 'BEGIN{printf "%.3f", (a-b)/n}')"
  done
fi
