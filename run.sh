#!/usr/bin/env bash
# Sets up and builds filmcat, then starts it on films.mdb in the current folder
# (a new, empty catalogue is made there when there is none).
set -euo pipefail
"$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
exec "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/build/filmcat" "$@"
