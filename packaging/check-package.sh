#!/usr/bin/env bash
# CI's check of what a packager and a user get: lintian on the Debian package and on the source
# package (no error, no warning), the standard validators on the files the package installs, the
# package installed with apt-get (which must pull in every runtime dependency), the installed
# program started from its desktop entry under Xvfb and openbox in each of the launcher's
# folders, the end-to-end test against it (debian/tests/e2e, as autopkgtest runs it), and the
# package removed again.
# Usage: check-package.sh [BUILD_DIR [DEB_DIR]] (from the repository's top folder, after make deb;
# defaults build and build-deb)
set -euo pipefail
here=$(dirname "$(realpath "$0")")
# shellcheck source=packaging/desktop-session.sh
source "$here/desktop-session.sh"
SUDO=$([ "$(id -u)" -eq 0 ] || echo sudo)
app_id=de.lumoskop.Lumoskop
build_dir=${1:-build}
deb_dir=${2:-build-deb}

work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT

deb=$(realpath "$(ls "$build_dir"/lumoskop_*_amd64.deb)")
changes=$(ls "$deb_dir"/lumoskop_*_amd64.changes)
echo "Paket: $deb ($(stat -c %s "$deb") Bytes)"

# 0. debian/copyright names the origin and licence of every picture made elsewhere.
python3 "$here/../tools/check-copyright.py" "$here/.." || exit 1

# 1. lintian on the binary build (the package and its debug symbols) and on the source package.
"$here/build-deb.sh" --source "$work/source" >/dev/null
lint() {
    local out="$work/lintian.txt" status=0
    lintian --pedantic --display-info --display-experimental --show-overrides "$1" >"$out" 2>"$work/lintian.err" || status=$?
    sed 's/^/  /' "$out"
    grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
    if grep -q '^[EW]: ' "$out" || [ "$status" -ne 0 ]; then
        die "lintian meldet Fehler oder Warnungen für $(basename "$1")"
    fi
    echo "lintian $(basename "$1"): keine Fehler, keine Warnungen"
}
lint "$changes"
lint "$(ls "$work"/source/lumoskop_*_source.changes)"

# 2. What the package installs, checked by the validators. AppStream checks its addresses on
# the network where there is one. The project has no web site (debian/README.source): AppStream
# 1.0's warning of the missing homepage is lowered to a remark (0.16 does not know it).
stage="$work/stage"
dpkg-deb -x "$deb" "$stage"
desktop-file-validate "$stage/usr/share/applications/$app_id.desktop"
appstream=(appstreamcli validate --pedantic)
case $(appstreamcli --version | sed -n 's/^AppStream version: //p') in
0.*) ;;
*) appstream+=(--override=url-homepage-missing=info) ;;
esac
if ! getent ahosts www.freedesktop.org >/dev/null 2>&1; then
    echo "Kein Netz: appstreamcli prüft ohne Netz (--no-net)"
    appstream+=(--no-net)
fi
"${appstream[@]}" "$stage/usr/share/metainfo/$app_id.metainfo.xml"
for file in usr/bin/lumoskop usr/libexec/lumoskop/lumoskop-start usr/share/man/man1/lumoskop.1.gz \
    usr/share/icons/hicolor/scalable/apps/$app_id.svg usr/share/icons/hicolor/48x48/apps/$app_id.png \
    usr/share/icons/hicolor/128x128/apps/$app_id.png usr/share/icons/hicolor/256x256/apps/$app_id.png \
    usr/share/lumoskop/screenshots/auswahl.png usr/share/lumoskop/screenshots/anzeige.png \
    usr/share/doc/lumoskop/copyright usr/share/doc/lumoskop/changelog.gz \
    usr/share/doc/lumoskop/changelog.Debian.gz; do
    [ -e "$stage/$file" ] || die "nicht im Paket: /$file"
done
[ "$(ls "$stage/usr/bin")" = lumoskop ] || die "mehr als das Programm in bin: $(ls "$stage/usr/bin")"
entry="$stage/usr/share/applications/$app_id.desktop"
grep -q "^Exec=/usr/libexec/lumoskop/lumoskop-start %f$" "$entry" || die "Exec-Zeile falsch"
# The entry claims the pictures it shows, not folders: a file manager must not open every
# folder with the viewer.
grep -q '^MimeType=image/jpeg;$' "$entry" || die "MimeType-Zeile falsch: $(grep '^MimeType=' "$entry")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
duplicates=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | sort | uniq -d)
[ -z "$duplicates" ] || die "doppelt in Depends: $duplicates"
echo "Paketinhalt geprüft"

# 3. The package, installed as a user installs it.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 \
    || { tail -n 20 "$work/apt.log"; die "apt-get install"; }
[ "$(command -v lumoskop)" = /usr/bin/lumoskop ] || die "lumoskop nicht im Suchpfad"
desktop-file-validate "/usr/share/applications/$app_id.desktop"

# 4. Started from the desktop entry: in the pictures folder, else home; with a picture, in its
# folder; with a folder (an "open with" the user picks, or the launcher from a terminal), in it.
start_desktop "$work"
home="$work/home"
mkdir -p "$home/Bilder" "$home/Urlaub" "$home/.config"
: >"$home/Urlaub/strand.jpg"
command=$(desktop_exec "/usr/share/applications/$app_id.desktop")
started_in() {
    local expected=$1 pid wid
    shift
    # shellcheck disable=SC2086 # the Exec line's words
    (cd / && exec env HOME="$home" $command "$@") >"$work/viewer.log" 2>&1 &
    pid=$!
    wid=$(viewer_window)
    [ "$(readlink "/proc/$pid/cwd")" = "$expected" ] || die "gestartet in $(readlink "/proc/$pid/cwd"), erwartet $expected"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "Aus dem Menü${1:+ mit $1}: Fenster $wid in $expected"
}
# shellcheck disable=SC2016 # $HOME is written for xdg-user-dir to expand
echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$home/.config/user-dirs.dirs"
started_in "$home/Bilder"
started_in "$home/Urlaub" "$home/Urlaub/strand.jpg"
started_in "$home/Urlaub" "$home/Urlaub"
rm "$home/.config/user-dirs.dirs"
rmdir "$home/Bilder"
started_in "$home"
stop_desktop

# 5. The end-to-end test against the installed program; its helpers come from the build folder
# where make test built them, else the test builds them.
helpers=
[ -x "$build_dir/tests/make_e2e_fixtures" ] && [ -x "$build_dir/tests/measure_colour" ] \
    && [ -x "$build_dir/tests/set_root_profile" ] && helpers=$(realpath "$build_dir/tests")
AUTOPKGTEST_TMP="$work/e2e" E2E_HELPERS=$helpers debian/tests/e2e >"$work/e2e.log" 2>&1 \
    || { tail -n 30 "$work/e2e.log"; die "Ende-zu-Ende-Test gegen das installierte Programm"; }
echo "Ende-zu-Ende-Test gegen /usr/bin/lumoskop: $(tail -n 1 "$work/e2e.log")"

# 6. And removed again.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq lumoskop >"$work/apt.log" 2>&1 \
    || { tail -n 20 "$work/apt.log"; die "apt-get remove"; }
[ ! -e /usr/bin/lumoskop ] || die "nach dem Entfernen noch da"
echo "Paket installiert, gestartet, geprüft und entfernt"
