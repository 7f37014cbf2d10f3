# Sourced by packages.sh: the wait for the package manager's locks. After a
# desktop boots, its automatic updates hold them for minutes, and apt-get
# would fail at once with status 100.
#
# dpkg and apt take their locks with fcntl(), which flock(1) does not see,
# and a user's fuser does not see root's processes; /proc/locks shows every
# lock of every kind to anyone.

# held LOCK: whether a process holds a lock on the file; prints the holder.
held() {
  local major minor inode pid
  read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
  pid="$(awk -v id="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")" \
    '{ for (i = 2; i <= NF; i++) if ($i == id) { print $(i - 1); exit } }' /proc/locks)"
  [ -n "$pid" ] || return 1
  echo "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo unknown))"
}

# wait_for_locks SECONDS LOCK...: returns once none of the files is locked,
# or fails after SECONDS with a lock still held, saying which and by whom.
wait_for_locks() {
  local seconds="$1" lock holder told=""
  shift
  local deadline=$((SECONDS + seconds))
  for lock in "$@"; do
    while holder="$(held "$lock")"; do
      # Said first: bash counts SECONDS whole, so a short wait may be over at its first look.
      if [ -z "$told" ]; then
        echo "Waiting for the package manager: $lock is held by $holder (automatic updates?), up to ${seconds} s..."
        told=1
      fi
      if [ "$SECONDS" -ge "$deadline" ]; then
        echo "The package manager is still busy after ${seconds} s: $lock is held by $holder." >&2
        echo "Let it finish (automatic updates end by themselves), then run this again." >&2
        return 1
      fi
      sleep 1
    done
  done
}
