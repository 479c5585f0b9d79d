#!/usr/bin/env bash
# Screenshots of both modes under Xvfb and openbox: auswahl.png (browse mode) and anzeige.png
# (show mode), for the README and the package. The viewer is started as a user starts it in a
# holiday folder of their home, /home/anna/Bilder/Urlaub, holding real photographs under the
# names a user gives them: the small camera pictures among the fuzzer's seeds (fuzz/corpus-real,
# origins in fuzz/README.md), shown in show mode the largest of them, a flower. The home folder
# lies on a memory file system mounted over /home in a user and mount namespace of the script's
# own, so the machine's /home is neither seen nor touched; where no such namespace can be made,
# it lies in a temporary folder instead (and its path shows in the browse mode's folder tree).
# Usage: make-screenshots.sh BUILD_DIR OUT_DIR [DESKTOP_FILE]
# With a desktop file the installed program is started through its Exec line with the folder,
# as a file manager's "open with" does.
set -euo pipefail
if [ -z "${LUMOSKOP_SHOTS_NAMESPACE-}" ] && unshare --user --map-root-user --mount true 2>/dev/null; then
    LUMOSKOP_SHOTS_NAMESPACE=1 exec unshare --user --map-root-user --mount "$0" "$@"
fi
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
desktop=${3-}
here=$(dirname "$(realpath "$0")")
# shellcheck source=packaging/desktop-session.sh
source "$here/desktop-session.sh"
real="$here/../fuzz/corpus-real"

work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT
start_desktop "$work"

if [ -n "${LUMOSKOP_SHOTS_NAMESPACE-}" ] && mount -t tmpfs -o mode=755 lumoskop-home /home; then
    home=/home/anna
else
    echo "Kein eigener Namensraum: der Persönliche Ordner liegt unter $work" >&2
    home="$work/home/anna"
fi
folder="$home/Bilder/Urlaub"
mkdir -p "$folder" "$home/.config"
while read -r name file; do
    cp "$real/$file" "$folder/$name"
done <<'PICTURES'
Abendhafen.jpg Ricoh_Caplio_RR330.jpg
Blüte.jpg Canon_PowerShot_S40.jpg
Burg.jpg Nikon_COOLPIX_P1.jpg
Kanzel.jpg Panasonic_DMC-FZ30.jpg
Leguan.jpg Canon_40D.jpg
Motorrad.jpg Canon_DIGITAL_IXUS_400.jpg
Rotfeuerfisch.jpg Olympus_C8080WZ.jpg
PICTURES
# shellcheck disable=SC2016 # $HOME is written for xdg-user-dir to expand
echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$home/.config/user-dirs.dirs"

export LANG=C.UTF-8
if [ -n "$desktop" ]; then
    command=$(desktop_exec "$desktop")
    # shellcheck disable=SC2086 # the Exec line's words
    (cd / && HOME="$home" exec $command "$folder") >"$work/viewer.log" 2>&1 &
else
    (cd "$folder" && HOME="$home" exec "$build/lumoskop") >"$work/viewer.log" 2>&1 &
fi
desktop_pids+=($!)
wid=$(viewer_window)
sleep 1  # the first paint
"$build/grab_screen" "$out/auswahl.png"

# Double-click the second picture, Blüte.jpg (rows of 13 pixels in the right half).
x=$((1366 / 2 + 40))
xdotool mousemove --window "$wid" "$x" 19 click 1
sleep 0.6
xdotool mousemove --window "$wid" "$x" 19 click --repeat 2 --delay 80 1
wait_for "kein Bild gezeigt" "xdotool getwindowname $wid | grep -q '^Blüte.jpg .*Bild 2 von 7'"
sleep 1
"$build/grab_screen" "$out/anzeige.png"
echo "Bildschirmfotos: $out/auswahl.png $out/anzeige.png"
