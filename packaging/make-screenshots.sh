#!/usr/bin/env bash
# Screenshots of both modes under Xvfb and openbox: auswahl.png (browse mode) and anzeige.png
# (show mode), for the README and the metainfo.
# Usage: make-screenshots.sh BUILD_DIR OUT_DIR [DESKTOP_FILE]
# With a desktop file the installed program is started as the desktop menu starts it: its Exec
# line, with HOME a fresh folder whose pictures folder ("Bilder") holds the example pictures.
set -euo pipefail
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
desktop=${3-}
here=$(dirname "$(realpath "$0")")
source "$here/desktop-session.sh"

work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT
start_desktop "$work"

home="$work/home"
pictures="$home/Bilder"
mkdir -p "$pictures" "$home/.config"
"$build/tests/make_e2e_fixtures" "$pictures"
cp "$build/form/banner.jpg" "$pictures/Bergsee.jpg"  # the start panel's landscape, second in the list
echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$home/.config/user-dirs.dirs"

if [ -n "$desktop" ]; then
    command=$(desktop_exec "$desktop")
    (cd / && HOME="$home" exec $command) >"$work/viewer.log" 2>&1 &
else
    (cd "$pictures" && HOME="$home" exec "$build/lumoskop") >"$work/viewer.log" 2>&1 &
fi
desktop_pids+=($!)
wid=$(viewer_window)
sleep 1  # the first paint
"$build/grab_screen" "$out/auswahl.png"

# Double-click the second picture (rows of 13 pixels in the right half).
x=$((1366 / 2 + 40))
xdotool mousemove --window "$wid" "$x" 19 click 1
sleep 0.6
xdotool mousemove --window "$wid" "$x" 19 click --repeat 2 --delay 80 1
wait_for "kein Bild gezeigt" "xdotool getwindowname $wid | grep -q 'Bild 2 von'"
sleep 1
"$build/grab_screen" "$out/anzeige.png"
echo "Bildschirmfotos: $out/auswahl.png $out/anzeige.png"
