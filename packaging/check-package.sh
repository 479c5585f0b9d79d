#!/usr/bin/env bash
# CI's check of what a packager and a user get: a staged install (DESTDIR) checked by the
# standard validators, the Debian package installed with apt-get (which must pull in every
# runtime dependency), the installed program started from its desktop entry under Xvfb and
# openbox in each of the launcher's folders, and the package removed again.
# Usage: check-package.sh (from the repository's top folder, after make deb)
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/desktop-session.sh"
SUDO=$([ "$(id -u)" -eq 0 ] || echo sudo)
app_id=de.lumoskop.Lumoskop

work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT

# 1. A staged install for /usr, as a packager makes it.
stage="$work/stage"
make --no-print-directory install BUILD_DIR=build-deb PREFIX=/usr DESTDIR="$stage" >/dev/null
desktop-file-validate "$stage/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$stage/usr/share/metainfo/$app_id.metainfo.xml"
for file in usr/bin/lumoskop usr/libexec/lumoskop/lumoskop-start usr/share/man/man1/lumoskop.1.gz \
    usr/share/icons/hicolor/scalable/apps/$app_id.svg usr/share/icons/hicolor/48x48/apps/$app_id.png \
    usr/share/icons/hicolor/128x128/apps/$app_id.png usr/share/icons/hicolor/256x256/apps/$app_id.png \
    usr/share/doc/lumoskop/copyright; do
    [ -e "$stage/$file" ] || die "nicht installiert: /$file"
done
[ "$(ls "$stage/usr/bin")" = lumoskop ] || die "mehr als das Programm in bin: $(ls "$stage/usr/bin")"
grep -q "^Exec=/usr/libexec/lumoskop/lumoskop-start %f$" "$stage/usr/share/applications/$app_id.desktop" \
    || die "Exec-Zeile falsch"
echo "Installation im DESTDIR geprüft"

# 2. The package, installed as a user installs it.
deb=$(ls build/lumoskop_*_amd64.deb)
echo "Paket: $deb ($(stat -c %s "$deb") Bytes)"
dpkg-deb -f "$deb" Depends
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >"$work/apt.log" 2>&1 \
    || { tail -n 20 "$work/apt.log"; die "apt-get install"; }
[ "$(command -v lumoskop)" = /usr/bin/lumoskop ] || die "lumoskop nicht im Suchpfad"
desktop-file-validate "/usr/share/applications/$app_id.desktop"

# 3. Started from the desktop entry: in the pictures folder, else home; with a file, in its folder.
start_desktop "$work"
home="$work/home"
mkdir -p "$home/Bilder" "$home/Urlaub" "$home/.config"
: >"$home/Urlaub/strand.jpg"
command=$(desktop_exec "/usr/share/applications/$app_id.desktop")
started_in() {
    local expected=$1 pid wid
    shift
    (cd / && exec env HOME="$home" $command "$@") >"$work/viewer.log" 2>&1 &
    pid=$!
    wid=$(viewer_window)
    [ "$(readlink "/proc/$pid/cwd")" = "$expected" ] || die "gestartet in $(readlink "/proc/$pid/cwd"), erwartet $expected"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "Aus dem Menü${1:+ mit $1}: Fenster $wid in $expected"
}
echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$home/.config/user-dirs.dirs"
started_in "$home/Bilder"
started_in "$home/Urlaub" "$home/Urlaub/strand.jpg"
started_in "$home/Urlaub" "$home/Urlaub"
rm "$home/.config/user-dirs.dirs"
rmdir "$home/Bilder"
started_in "$home"
stop_desktop

# 4. And removed again.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq lumoskop >"$work/apt.log" 2>&1 \
    || { tail -n 20 "$work/apt.log"; die "apt-get remove"; }
[ ! -e /usr/bin/lumoskop ] || die "nach dem Entfernen noch da"
echo "Paket installiert, gestartet und entfernt"
