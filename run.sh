#!/usr/bin/env bash
# Sets up and builds filmcat, then starts it on films.mdb in the current folder
# (a new, empty catalogue is made there when there is none).
#   ./run.sh --demo   starts it on a small sample catalogue in a scratch folder instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/setup.sh"
if [ "${1:-}" = "--demo" ]; then
  demo="${XDG_CACHE_HOME:-$HOME/.cache}/filmcat-demo"
  mkdir -p "$demo"
  "$root/build/makedemo" "$demo"
  echo "Sample catalogue: $demo/films.mdb"
  cd "$demo"
fi
exec "$root/build/filmcat"
