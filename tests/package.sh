#!/usr/bin/env bash
# The Debian package, as a user's system gets it: built with cpack from the
# build folder, checked by lintian, appstreamcli and desktop-file-validate,
# installed with dpkg into a scratch root, and every file found where the
# manual page and the desktop expect it. Skipped (77) without the tools.
set -euo pipefail
build="$1"
for tool in cpack lintian appstreamcli desktop-file-validate dpkg dpkg-shlibdeps man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -D CPACK_PACKAGING_INSTALL_PREFIX=/usr -B "$scratch/out" >/dev/null 2>&1)
deb="$(ls "$scratch"/out/filmcat_*.deb)"

# No errors and no warnings; lintian's own note about running as root aside.
lintian --tag-display-limit 0 --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# Its dependencies are the system's, not the scratch root's.
dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null -i "$deb" \
  >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; exit 1; }

# The libraries it links, computed from the binary, and what it loads at run time.
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in 'libqt6widgets6 (>=' 'libxlsxwriter4 (>=' libqt6sql6-sqlite libqt6svg6 qt6-translations-l10n \
              fonts-liberation2; do
  grep -qF "$needed" <<<"$depends" || { echo "Depends lacks $needed: $depends"; exit 1; }
done
! grep -q 'fonts-dejavu' <<<"$depends" || { echo "DejaVu must not stand in for Liberation: $depends"; exit 1; }

appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.filmcat.Filmcat.metainfo.xml" >/dev/null
desktop-file-validate "$root/usr/share/applications/filmcat.desktop"
grep -q '^Exec=filmcat' "$root/usr/share/applications/filmcat.desktop"
grep -q '<launchable type="desktop-id">filmcat.desktop</launchable>' \
  "$root/usr/share/metainfo/io.github.filmcat.Filmcat.metainfo.xml"

for file in usr/bin/filmcat usr/share/icons/hicolor/scalable/apps/filmcat.svg usr/share/doc/filmcat/README.md \
            usr/share/doc/filmcat/manual.ru.md usr/share/doc/filmcat/copyright usr/share/doc/filmcat/changelog.gz; do
  [ -s "$root/$file" ] || { echo "missing: /$file"; exit 1; }
done
# The manual pages, in English and Russian, where man finds them.
MANPATH="$root/usr/share/man" LANGUAGE=en LC_ALL=C.UTF-8 man -w filmcat | grep -qx "$root/usr/share/man/man1/filmcat.1.gz"
MANPATH="$root/usr/share/man" LC_ALL=C.UTF-8 man -L ru -w filmcat \
  | grep -qx "$root/usr/share/man/ru/man1/filmcat.1.gz"
# What the page says the program reads and writes.
page="$(zcat "$root/usr/share/man/man1/filmcat.1.gz")"
for said in films.mdb films.mdb.bak filmcat.log; do
  grep -q "$said" <<<"$page" || { echo "the manual page does not name $said"; exit 1; }
done
echo "package: $(basename "$deb") clean and installed"
