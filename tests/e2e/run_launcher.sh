#!/usr/bin/env bash
# End-to-end: the desktop entry's launcher (packaging/lumoskop-start.in) under Xvfb with openbox,
# as a file manager starts it: on a picture (shown in show mode, Escape leads to the list), on a
# picture with an odd name, on a .jpeg (the folder opens and a box names the file and says that
# only "*.jpg" files are listed), on a folder, and on nothing (the pictures folder). The picture
# folder's own name has blanks, umlauts and an &.
# Usage: run_launcher.sh PATH/TO/lumoskop SAMPLE-PICTURES-FOLDER
set -euo pipefail
viewer=$(realpath "$1")
samples=$(realpath "$2")

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../packaging/desktop-session.sh
source "$here/../../packaging/desktop-session.sh"

work=$(mktemp -d)
viewer_pid=
cleanup() {
    [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
    stop_desktop
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "E2E FEHLER: $*" >&2
    for log in xvfb openbox viewer messages; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log:" >&2; tail -n 20 "$work/$log.log" >&2; }
    done
    exit 1
}
die() { fail "$@"; }

pics="$work/Urlaub Südtirol – Bären & Öl 2024"
odd='-02 Möwe & "Hafen".jpg'
mkdir -p "$pics/Unterordner" "$work/heim/Bilder" "$work/heim/.config" "$work/runtime"
chmod 700 "$work/runtime"
cp "$samples/Canon_40D.jpg" "$pics/IMG_0001.JPG"
cp "$samples/Nikon_D70.jpg" "$pics/$odd"
cp "$samples/Pentax_K10D.jpg" "$pics/karte.jpeg"
cp "$samples/Kodak_CX7530.jpg" "$pics/.versteckt.jpg"
cp "$samples/Kodak_CX7530.jpg" "$work/heim/Bilder/Urlaub.jpg"
echo "Bilder sortieren" >"$pics/notiz.txt"
echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$work/heim/.config/user-dirs.dirs"
sed "s|@LUMOSKOP_BINARY@|$viewer|" "$here/../../packaging/lumoskop-start.in" >"$work/lumoskop-start"
chmod +x "$work/lumoskop-start"

start_desktop "$work"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/heim"
unset QT_SCALE_FACTOR LUMOSKOP_OPEN

title() { xdotool getwindowname "$wid" 2>/dev/null || true; }
# expect_title PATTERN: waits (bounded) until the caption matches the extended regular expression.
expect_title() {
    local deadline=$((SECONDS + 60))
    until [[ $(title) =~ $1 ]]; do
        ((SECONDS < deadline)) || fail "Titel passend zu '$1' erwartet, war: '$(title)'"
        sleep 0.1
    done
}
box='xdotool search --onlyvisible --name "^Lumoskop 2\.1\$" >/dev/null 2>&1'

# launch WHAT [ARGUMENT]: the launcher as the desktop entry runs it (Exec=... %f), from the home
# folder; waits for the window; sets viewer_pid and wid.
launch() {
    : >"$work/messages.log"
    (cd "$HOME" && exec env LUMOSKOP_LOG_MESSAGES="$work/messages.log" "$work/lumoskop-start" "$@") \
        >>"$work/viewer.log" 2>&1 &
    viewer_pid=$!
    wid=$(timeout 60 xdotool search --sync --onlyvisible --class '^Lumoskop$' | head -n1) \
        || fail "kein Fenster"
    wait_for "Fenster nicht maximiert: $(xdotool getwindowgeometry --shell "$wid" | tr "\n" " ")" "xdotool getwindowgeometry --shell $wid | grep -q '^WIDTH=1366'"
}
# in_folder FOLDER: the program runs in FOLDER (the launcher's cd; the program shows that folder).
in_folder() {
    [ "$(readlink "/proc/$viewer_pid/cwd")" = "$1" ] || fail "der Betrachter läuft in '$(readlink "/proc/$viewer_pid/cwd")' statt in '$1'"
}
finish() {
    xdotool key --window "$wid" Escape 2>/dev/null || true
    kill "$viewer_pid" 2>/dev/null || true
    wait "$viewer_pid" 2>/dev/null || true
    viewer_pid=
}
quote() { printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g'; }
caption() { echo "^$(quote "$1") \\([0-9]+ x [0-9]+\\)        Bild $2 von 2\$"; }

echo "1: auf einem Bild"
launch "$pics/IMG_0001.JPG"
in_folder "$pics"
expect_title "$(caption IMG_0001.JPG 2)"
xdotool key Escape
expect_title '^\*\.jpg$'
[ -s "$work/messages.log" ] && fail "Meldung beim Öffnen eines Bildes: $(cat "$work/messages.log")"
finish
echo "  gezeigt als Bild 2 von 2, Escape: Auswahl"

echo "2: auf einem Bild mit seltsamem Namen"
launch "$pics/$odd"
in_folder "$pics"
expect_title "$(caption "$odd" 1)"
finish
echo "  gezeigt als Bild 1 von 2"

echo "3: auf einer .jpeg-Datei"
launch "$pics/karte.jpeg"
in_folder "$pics"
wait_for "kein Meldungsfenster" "$box"
grep -qF 'Die Datei „karte.jpeg“ wird nicht gezeigt: Lumoskop listet nur „*.jpg“-Dateien.' "$work/messages.log" \
    || fail "Meldung: '$(cat "$work/messages.log")'"
xdotool key Return
wait_for "Meldungsfenster bleibt offen" "! $box"
expect_title '^\*\.jpg$'
finish
echo "  Auswahl, Meldung: $(cat "$work/messages.log")"

echo "4: auf einem Ordner"
launch "$pics"
in_folder "$pics"
expect_title '^\*\.jpg$'
finish
[ -s "$work/messages.log" ] && fail "Meldung beim Öffnen eines Ordners: $(cat "$work/messages.log")"
echo "  Auswahl im Ordner"

echo "5: ohne Angabe"
launch
in_folder "$HOME/Bilder"
expect_title '^\*\.jpg$'
finish
echo "  Auswahl im Bilder-Ordner"
echo "1 passed, 0 failed"
