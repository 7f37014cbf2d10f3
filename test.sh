#!/usr/bin/env bash
# Sets up and builds filmcat, then runs every test; the exit code is the tests'.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/setup.sh"
ctest --test-dir "$root/build" --output-on-failure "$@"
