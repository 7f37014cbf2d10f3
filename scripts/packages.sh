#!/usr/bin/env bash
# Installs the Debian packages filmcat's build and tests need that are missing;
# quick when all is in place.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/aptlocks.sh"

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite libsqlite3-dev libqt6svg6 qt6-translations-l10n fonts-dejavu-core fonts-liberation2 fonts-noto-core
  libxlsxwriter-dev zlib1g-dev python3-openpyxl poppler-utils libbenchmark-dev
  dpkg-dev file lintian appstream desktop-file-utils man-db
  mdbtools-dev mdbtools
  postgresql libpq-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Five minutes, and as long for apt-get itself: another program may take the
  # locks again between our wait and apt-get's start.
  wait=300
  wait_for_locks "$wait" /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$wait" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$wait" install -y -qq \
    --no-install-recommends "${missing[@]}"
fi
