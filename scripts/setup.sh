#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs the Debian packages that are missing,
# then configures and builds filmcat in Release. Quick when all is in place.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/packages.sh"

build="$root/build"

# A real Access-written file for the import's tests, from a Debian package
# that is fetched and unpacked, never installed; without it those cases skip.
samples="$build/samples"
if [ ! -f "$samples/Monitor.mdb" ]; then
  scratch="$(mktemp -d)"
  if (cd "$scratch" && apt-get download -qq mrtg-contrib 2>/dev/null && dpkg-deb -x mrtg-contrib_*.deb unpacked); then
    mkdir -p "$samples"
    cp "$scratch/unpacked/usr/share/doc/mrtg-contrib/examples/contrib/monitor/Monitor.mdb" "$samples/"
  else
    echo "note: mrtg-contrib could not be fetched; the tests on a real Access file will be skipped"
  fi
  rm -rf "$scratch"
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --parallel
