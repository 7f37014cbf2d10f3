#!/usr/bin/env bash
# The set-up's wait for the package manager's locks (scripts/aptlocks.sh), on
# lock files of the test's own: a lock held as flock(1) takes it and one held
# as dpkg and apt take theirs (fcntl), each held past the wait and given up
# during it. Needs no root and touches no lock of the system's.
set -euo pipefail
functions="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# wait_for_locks in a shell of its own, as packages.sh runs it.
waiter() {
  bash -c 'source "$1"; shift; wait_for_locks "$@"' waiter "$functions" "$@"
}

# hold KIND FILE: takes the lock, says "held", and keeps it until its standard input ends.
hold() {
  case "$1" in
    flock) exec flock -x "$2" sh -c 'echo held; read -r _' ;;
    fcntl) exec python3 -c 'import fcntl, sys
lock = open(sys.argv[1], "w")
fcntl.lockf(lock, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()' "$2" ;;
  esac
}

free="$scratch/free"
touch "$free"
out="$(waiter 60 "$free" "$scratch/no such file" 2>&1)" || fail "free locks: waited and failed: $out"
[ -z "$out" ] || fail "free locks: said \"$out\""

for kind in flock fcntl; do
  lock="$scratch/$kind"
  touch "$lock"

  # Held past the wait: a clear failure naming the lock and its holder.
  coproc holder { hold "$kind" "$lock"; }
  read -r _ <&"${holder[0]}"
  pid=$holder_PID
  status=0
  waiter 1 "$free" "$lock" >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq 1 ] || fail "$kind held: status $status"
  grep -q "^Waiting for the package manager: $lock is held by process $pid " "$scratch/out" \
    || fail "$kind held: said \"$(cat "$scratch/out")\""
  grep -q "still busy after 1 s: $lock is held by process $pid " "$scratch/err" \
    || fail "$kind held: told \"$(cat "$scratch/err")\""
  exec {holder[1]}>&-
  wait "$pid" || true

  # Given up while it waits: it says it waits, then goes on.
  coproc holder { hold "$kind" "$lock"; }
  read -r _ <&"${holder[0]}"
  pid=$holder_PID
  mkfifo "$scratch/said"
  waiter 300 "$lock" >"$scratch/said" 2>"$scratch/err" &
  waiting=$!
  exec {said}<"$scratch/said"
  read -r line <&"$said"
  [[ "$line" == "Waiting for the package manager: $lock is held by process $pid "* ]] \
    || fail "$kind given up: said \"$line\""
  exec {holder[1]}>&-
  wait "$pid" || true
  status=0
  wait "$waiting" || status=$?
  [ "$status" -eq 0 ] || fail "$kind given up: status $status, told \"$(cat "$scratch/err")\""
  exec {said}<&-
  rm "$scratch/said"
done
[ "$failed" -eq 0 ] && echo "aptlocks: every case passed"
exit "$failed"
