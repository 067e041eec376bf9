# Sourced by the peers' scripts under scripts/world/: bounded waits on loopback ports, one way to
# stop a peer by its PID and one way to say why a peer did not start. A test process reuses its ports from one test to the next, so a
# peer of the previous test that is still going away must not make the next one fail at once.

# The waits below start no process of their own: a test world's start runs these loops for every
# peer of every test, and a program started for each look (sleep, curl, seq) was a fifth of the
# end-to-end step's CPU.

# nap <seconds>: sleeps in the shell itself, as a read that times out on a pipe nobody writes to.
nap() {
  [ -n "${nap_fd:-}" ] || exec {nap_fd}<> <(:)
  read -r -t "$1" -u "$nap_fd" _ || true
}

# http_ok <port> <path>: a GET of http://127.0.0.1:<port><path> answers with a 2xx status.
http_ok() {
  local status=
  { printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$2" "$1" >&3 && read -r -t 5 status <&3; } \
    2>/dev/null 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  [[ $status == HTTP/1.[01]\ 2* ]]
}

# port_holders <tcp|udp> <port>: the sockets that would make binding the port fail, with their
# processes. For TCP that is a listening socket only: the peers set SO_REUSEADDR, so connections
# still closing (TIME-WAIT, FIN-WAIT) on the port do not matter.
# With a third argument "named", each line names the process too (slower: ss reads every process).
port_holders() {
  local named=
  [ "${3:-}" = named ] && named=p
  if [ "$1" = udp ]; then
    ss "-Hanu$named" "sport = :$2" 2>/dev/null
  else
    ss "-Hltn$named" "sport = :$2" 2>/dev/null
  fi
}

# wait_ports_free <peer> <seconds> <tcp|udp>:<port>...: waits until none of the ports is held;
# otherwise prints which process holds which port and returns 1.
wait_ports_free() {
  local peer=$1 seconds=$2
  shift 2
  local spec held end=$((SECONDS + seconds))
  while :; do
    held=""
    for spec in "$@"; do
      [ -z "$(port_holders "${spec%%:*}" "${spec#*:}")" ] || held+=" $spec"
    done
    [ -n "$held" ] || return 0
    [ "$SECONDS" -lt "$end" ] || break
    nap 0.1
  done
  echo "$peer: cannot start, port(s)$held still held after $seconds s by:" >&2
  for spec in $held; do port_holders "${spec%%:*}" "${spec#*:}" named >&2; done
  return 1
}

# pid_running <pid>: the process is there and has not ended. A peer that has ended stays a zombie
# until its parent reaps it, and peers are orphans, children of PID 1, which on some machines
# reaps only every second or two: `kill -0` alone made every stop wait that long.
pid_running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# stop_pids [-g] [-w <seconds>] <pid file>: stops every process whose PID the file lists: SIGCONT
# (a stopped process cannot end) and SIGTERM, a bounded wait (-w, default 5 s) for each, then
# SIGKILL; then removes the file. With -g the signals go to each PID's process group, for a peer
# started with setsid whose helpers share its group.
stop_pids() {
  local group='' seconds=5
  while [ $# -gt 1 ]; do
    case "$1" in
    -g) group=- ; shift ;;
    -w) seconds=$2; shift 2 ;;
    *) break ;;
    esac
  done
  local file=$1 pid pids i
  [ -f "$file" ] || return 0
  pids=$(<"$file")
  for pid in $pids; do
    kill -CONT -- "$group$pid" 2>/dev/null || true
    kill -TERM -- "$group$pid" 2>/dev/null || true
  done
  for pid in $pids; do
    for ((i = 0; i < seconds * 10; i++)); do pid_running "$pid" || break; nap 0.1; done
    kill -KILL -- "$group$pid" 2>/dev/null || true
  done
  rm -f "$file"
}

# start_failed <peer> <why> <log file>...: the message of a peer that did not come up, with the
# end of each of its logs, so the test's failure names the cause.
start_failed() {
  local peer=$1 why=$2
  shift 2
  echo "$peer did not start: $why" >&2
  local log
  for log in "$@"; do
    [ -s "$log" ] || continue
    echo "--- last lines of $log:" >&2
    tail -n 20 "$log" >&2
  done
}

# reap_orphans: stops the peers of test processes that are gone. A test that crashed never ran
# its peers' stops, and its peers would hold the ports of its slot (tests/support/e2e_world.h)
# for the next test process that takes that slot. A work folder is
# <tmp>/vennari-<peer>[-<label>]-<test pid>; tests running at the same time each have their own,
# and a folder whose owner still runs is never touched (its owner is alive while `kill -0` can
# signal it or /proc lists it: another user's test process cannot be signalled yet is alive). A
# peer is stopped only while its process still refers to that folder (command line, working
# folder or log), so a reused PID is left be.
reap_orphans() {
  local folder owner pidfile pid
  for folder in "${TMPDIR:-/tmp}"/vennari-*-[0-9]*; do
    [ -d "$folder" ] || continue
    owner=${folder##*-}
    case "$owner" in *[!0-9]*) continue ;; esac
    { kill -0 "$owner" 2>/dev/null || [ -d "/proc/$owner" ]; } && continue
    for pidfile in "$folder"/*.pid; do
      [ -f "$pidfile" ] || continue
      pid=$(cat "$pidfile")
      if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null &&
        { tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$folder" ||
          [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$folder" ] ||
          readlink "/proc/$pid/fd/1" 2>/dev/null | grep -qF "$folder"; }; then
        echo "stopping a peer left by test process $owner, which has ended: $pidfile" >&2
        kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
      fi
      rm -f "$pidfile"
    done
  done
}
