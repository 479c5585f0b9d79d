#!/usr/bin/env bash
# End-to-end: the real program under Xvfb (1366 x 768) with openbox, driven with xdotool.
# Usage: run_e2e.sh PATH/TO/lumoskop PATH/TO/make_e2e_fixtures PATH/TO/measure_colour
#                   PATH/TO/set_root_profile
set -euo pipefail
viewer=$(realpath "$1")
fixtures=$(realpath "$2")
measure=$(realpath "$3")
set_profile=$(realpath "$4")

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../packaging/desktop-session.sh
source "$here/../../packaging/desktop-session.sh"

work=$(mktemp -d)
cleanup() {
    stop_desktop
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "E2E FEHLER: $*" >&2
    for log in xvfb openbox viewer titles measured; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log:" >&2; tail -n 20 "$work/$log.log" >&2; }
    done
    [ -n "${DISPLAY:-}" ] && command -v import >/dev/null && import -window root "$work/fail.png" 2>/dev/null \
        && cp "$work/fail.png" /tmp/lumoskop-e2e-fail.png && echo "Bildschirmfoto: /tmp/lumoskop-e2e-fail.png" >&2
    exit 1
}
die() { fail "$@"; }

# Waits (bounded) until the command succeeds.
wait_for() {
    local what=$1
    shift
    timeout 60 bash -c "until $*; do sleep 0.1; done" || fail "$what"
}

# Without a display server, and with one that cannot be reached: one German line, status 1,
# never Qt's abort.
for display in "" ":64999"; do
    status=0
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" "$viewer" >"$work/nodisplay.out" 2>"$work/nodisplay.err" || status=$?
    lines=$(wc -l <"$work/nodisplay.err")
    [ "$status" -eq 1 ] && [ "$lines" -eq 1 ] && grep -q '^lumoskop: .*Bildschirm' "$work/nodisplay.err" \
        || fail "DISPLAY='$display': Status $status, Ausgabe: $(cat "$work/nodisplay.err")"
done
# An unreachable Wayland display in a session without a runtime folder: libwayland's own complaint
# about the folder, written straight to the descriptor, is held back too.
status=0
env -u QT_QPA_PLATFORM -u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-99 "$viewer" \
    >"$work/nodisplay.out" 2>"$work/nodisplay.err" || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <"$work/nodisplay.err")" -eq 1 ] \
    && grep -q '^lumoskop: der Wayland-Bildschirm „wayland-99“' "$work/nodisplay.err" \
    || fail "WAYLAND_DISPLAY=wayland-99: Status $status, Ausgabe: $(cat "$work/nodisplay.err")"
echo "Ohne erreichbaren Bildschirm: eine Zeile, Status 1"

mkdir "$work/pics" "$work/pics2" "$work/pics3" "$work/pics4" "$work/expected" "$work/runtime"
chmod 700 "$work/runtime"
# The checkerboard in the third folder is as wide as the screen below, the maximised window's
# client width in screen pixels.
screen_width=1366
"$fixtures" "$work/pics" "$work/pics2" "$work/expected" "$work/pics3" "$screen_width"

start_desktop "$work" "${screen_width}x768"
export XDG_RUNTIME_DIR="$work/runtime"
unset QT_SCALE_FACTOR # each run below that scales sets its own

# start_viewer WHEN [NAME=VALUE ...] [-- ARGUMENT ...]: starts the viewer with those settings and
# arguments and waits for its window, maximised by the window manager (the full screen width);
# sets viewer_pid, wid and the window's geometry (WIDTH, HEIGHT, ...). WHEN goes into the
# failure messages.
start_viewer() {
    local when=$1
    shift
    local settings=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        settings+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    env "${settings[@]}" "$viewer" "$@" >>"$work/viewer.log" 2>&1 &
    viewer_pid=$!
    desktop_pids+=("$viewer_pid")
    wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^\*\.jpg$' | head -n1) \
        || fail "kein Fenster${when:+ $when}"
    wait_for "Fenster${when:+ $when} nicht maximiert" \
        "xdotool getwindowgeometry --shell $wid | grep -q '^WIDTH=$screen_width\$'"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
}

cd "$work/pics"
start_viewer "" -- --ignored-argument -style=windows

title() { xdotool getwindowname "$wid"; }
expect_title() {
    wait_for "Titel '$1' erwartet, war: '$(title)'" "[ \"\$(xdotool getwindowname $wid)\" = '$1' ]"
    echo "Titel: $1"
}
# Real key presses (XTEST) to the window that has the focus.
key() {
    xdotool key "$1"
}

# The desktop identity: a window class without the version, and the icon on the window.
xprop -id "$wid" WM_CLASS | grep -q '= "lumoskop", "Lumoskop"$' || fail "Fensterklasse: $(xprop -id "$wid" WM_CLASS)"
xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (48 x 48)' || fail "kein Fenstersymbol"
echo "Fensterklasse und Symbol gesetzt"

# Every title the window shows, in order: proof of what the clicks below did not do.
xprop -spy -id "$wid" _NET_WM_NAME >"$work/titles.log" 2>&1 &
desktop_pids+=($!)

# At start the empty picture box is visible under the browse controls. Presses on the start
# panel, its texts and pictures, and right presses on its controls and the drive chooser belong
# to them and must not reach the window's mouse handler (which would move to the next picture).
panel_top=$((HEIGHT - 249))
for at in "800 120" "30 175" "60 212" "445 72" "100 60" "300 200"; do
    set -- $at
    xdotool mousemove --window "$wid" "$1" $((panel_top + $2)) click 1 click 3
done
for at in "520 22" "450 42" "412 91" "399 58"; do
    set -- $at
    xdotool mousemove --window "$wid" "$1" $((panel_top + $2)) click 3
done
xdotool mousemove --window "$wid" 30 9 click 3

# The file list fills the right half; its rows are 13 pixels high. Double-click the first file
# after its selecting click. Presses farther apart than the double-click distance (a few pixels)
# never form a double-click, however soon they follow: no wait for the double-click interval.
x=$((WIDTH / 2 + 40))
select_and_open() {
    xdotool mousemove --window "$wid" "$1" "$2" click 1
    xdotool mousemove --window "$wid" $(($1 + 30)) "$2" click --repeat 2 --delay 80 1
}
select_and_open "$x" 6
# The count holds only the pictures, not the text files, the hidden picture or the folders.
expect_title 'anker.jpg (1366 x 768)        Bild 1 von 4'
# Events run in order: before this title, the window showed no other than its start caption.
others=$(sed -n 's/^_NET_WM_NAME(UTF8_STRING) = //p' "$work/titles.log" | sed '/anker\.jpg/,$d' | grep -v -x '"\*\.jpg"' || true)
[ -z "$others" ] || fail "Klicks auf die Startleiste haben Bilder gezeigt: $others"
echo "Klicks auf die Startleiste ohne Wirkung"

key Right
expect_title 'boot.jpg (1366 x 768)        Bild 2 von 4'
key Right
expect_title 'hafen.jpg (1366 x 768)        Bild 3 von 4'
key r
expect_title 'hafen.jpg (1366 x 768)        Bild 3 von 4'
# After the turn, the next wide picture fills the client width with its proportions kept.
key Right
expect_title 'Zug.JPG (1366 x 768)        Bild 4 von 4'
expected="0 0 $WIDTH $(( (WIDTH * 1000 + 1200) / 2400 ))"
wait_for "Zug.JPG nicht als $expected gezeigt: $("$measure" "$wid" 20 160 60)" \
    "[ \"\$('$measure' $wid 20 160 60)\" = '$expected' ]"
echo "Nach der Drehung: Zug.JPG als $expected"
key Home
expect_title 'anker.jpg (1366 x 768)        Bild 1 von 4'

# A burst of presses, 33 ms apart as a held key repeats, lands on the picture where the presses
# end, shown whole, and the viewer does not move on after it.
xdotool key --delay 33 Right Right Right Left Right Left Right
expect_title 'Zug.JPG (1366 x 768)        Bild 4 von 4'
wait_for "Zug.JPG nach der Tastenfolge nicht als $expected gezeigt: $("$measure" "$wid" 20 160 60)" \
    "[ \"\$('$measure' $wid 20 160 60)\" = '$expected' ]"
# A step back and forth again: the picture just left comes back as it was drawn.
key Left
expect_title 'hafen.jpg (1366 x 768)        Bild 3 von 4'
# The viewer did not move on after the burst: the titles, in order, went from Zug.JPG straight
# to the step back's hafen.jpg (the step back comes after anything the burst left behind).
titles_since_burst() {
    sed -n 's/^_NET_WM_NAME(UTF8_STRING) = //p' "$1" | uniq | tail -n 2 | tr '\n' '|'
}
export -f titles_since_burst
after_burst='"Zug.JPG (1366 x 768)        Bild 4 von 4"|"hafen.jpg (1366 x 768)        Bild 3 von 4"|'
wait_for "nach der Tastenfolge weiter zu: $(titles_since_burst "$work/titles.log")" \
    "[ \"\$(titles_since_burst '$work/titles.log')\" = '$after_burst' ]"
echo "Tastenfolge: Zug.JPG, danach Ruhe"
key Right
expect_title 'Zug.JPG (1366 x 768)        Bild 4 von 4'
wait_for "Zug.JPG nach dem Schritt zurück nicht als $expected gezeigt: $("$measure" "$wid" 20 160 60)" \
    "[ \"\$('$measure' $wid 20 160 60)\" = '$expected' ]"
echo "Schritt zurück und vor: Zug.JPG als $expected"
key Home
expect_title 'anker.jpg (1366 x 768)        Bild 1 von 4'

# A key without a function opens the plain box, titled with the application title.
key a
wait_for "kein Meldungsfenster" "xdotool search --onlyvisible --name '^Lumoskop 2\.1$' >/dev/null"
key Return
wait_for "Meldungsfenster bleibt offen" "! xdotool search --onlyvisible --name '^Lumoskop 2\.1$' >/dev/null"
echo "Meldung gezeigt und geschlossen"

# A burst past the end of the list returns to browse mode.
xdotool key --delay 33 Right Right Right Right Right Right
expect_title '*.jpg'
echo "Tastenfolge über das Ende: Auswahl"
key Escape
expect_title '*.jpg'

# Slide show: one second per picture, then Start; the title moves on without a key.
xdotool mousemove --window "$wid" 418 $((panel_top + 62)) click --repeat 3 --delay 60 1
xdotool type --delay 50 1
xdotool mousemove --window "$wid" 412 $((panel_top + 91)) click 1
expect_title 'anker.jpg (1366 x 768)        Bild 1 von 4'
expect_title 'boot.jpg (1366 x 768)        Bild 2 von 4'
key Escape
expect_title '*.jpg'

# Ends the running viewer. (Not with Alt+F4: Alt alone is a key without a function, whose box
# would keep the window open.)
end_viewer() {
    kill "$viewer_pid"
    wait_for "Programm endet nicht" \
        "[ ! -e /proc/$viewer_pid ] || grep -qs '^State:[[:space:]]*Z' /proc/$viewer_pid/status"
    wait "$viewer_pid" 2>/dev/null || true
}
# The first run ends here.
end_viewer

# A second run in a second folder: hochkant.jpg, a portrait picture stored landscape (1600 x 1200)
# with EXIF Orientation 6, and weit.jpg, one flat colour tagged with a wide-gamut profile.
cd "$work/pics2"
start_viewer "beim zweiten Start"
x=$((WIDTH / 2 + 40))
select_and_open "$x" 6
expect_title 'hochkant.jpg (1366 x 768)        Bild 1 von 2'

# The stored quadrants' colours: top left, top right, bottom left, bottom right. A quarter turn
# right brings the stored bottom left to the upright top left, the top left to the top right, the
# top right to the bottom right and the bottom right to the bottom left.
mapfile -t stored <"$work/expected/viertel.txt"
upright="'${stored[2]}' '${stored[0]}' '${stored[3]}' '${stored[1]}'"

# For wait_for: true when window WID shows the upright picture (1200 x 1600) at the corner, the
# client height H tall and three quarters of it wide, the colours given (upright top left, top
# right, bottom left, bottom right) each filling its quarter, the seams within a pixel of the
# middle. What it measured goes to LOG.
upright_shown() {
    local measure=$1 wid=$2 h=$3 log=$4
    shift 4
    local boxes=() colour rgb box
    for colour in "$@"; do
        read -ra rgb <<<"$colour"
        boxes+=("$("$measure" "$wid" "${rgb[@]}")")
    done
    printf 'hochkant.jpg, oben links | oben rechts | unten links | unten rechts: %s | %s | %s | %s\n' \
        "${boxes[@]}" >"$log"
    for box in "${boxes[@]}"; do
        [[ $box =~ ^[0-9]+\ [0-9]+\ [0-9]+\ [0-9]+$ ]] || return 1
    done
    local tl tr bl br
    read -ra tl <<<"${boxes[0]}"
    read -ra tr <<<"${boxes[1]}"
    read -ra bl <<<"${boxes[2]}"
    read -ra br <<<"${boxes[3]}"
    local w=$((tr[0] + tr[2]))
    near() { (($1 - $2 <= 1 && $2 - $1 <= 1)); }
    ((tl[0] == 0 && tl[1] == 0 && tr[1] == 0 && bl[0] == 0)) || return 1
    ((br[0] + br[2] == w && bl[1] + bl[3] == h && br[1] + br[3] == h && w < h)) || return 1
    near "$w" $(((3 * h + 2) / 4)) || return 1
    local mx=$((w / 2)) my=$((h / 2))
    near "${tl[2]}" $mx && near "${bl[2]}" $mx && near "${tr[0]}" $mx && near "${br[0]}" $mx \
        && near "${tl[3]}" $my && near "${tr[3]}" $my && near "${bl[1]}" $my && near "${br[1]}" $my
}
export -f upright_shown
wait_for "hochkant.jpg nicht aufrecht in voller Höhe gezeigt" \
    "upright_shown '$measure' $wid $HEIGHT '$work/measured.log' $upright"
echo "hochkant.jpg aufrecht: $(cat "$work/measured.log")"
# weit.jpg's flat colour as decoded, and as Little CMS converts it to sRGB and to the display
# profile that is set below (sRGB's primaries with a gamma of 1.8).
read -r decoded <"$work/expected/weit-dekodiert.txt"
read -r in_srgb <"$work/expected/weit-srgb.txt"
read -r on_display <"$work/expected/weit-anzeige.txt"
# The largest difference of one channel between two colours "R G B".
difference() {
    local a b most=0 i d
    read -ra a <<<"$1"
    read -ra b <<<"$2"
    for i in 0 1 2; do
        d=$((a[i] - b[i]))
        d=${d#-}
        if ((d > most)); then most=$d; fi
    done
    echo "$most"
}
[ "$(difference "$decoded" "$in_srgb")" -ge 10 ] && [ "$(difference "$in_srgb" "$on_display")" -ge 10 ] \
    || fail "Farben zu ähnlich für die Prüfung: $decoded, $in_srgb, $on_display"
# For wait_for: true when the pixels of colour RGB (each channel within 2) in window WID fill
# exactly the box and, when given, those of colour OTHER are nowhere; what it measured goes to LOG.
shows_colour() {
    local measure=$1 wid=$2 log=$3 box=$5 rgb other got found=keine
    read -ra rgb <<<"$4"
    read -ra other <<<"${6:-}"
    got=$("$measure" "$wid" "${rgb[@]}" 2)
    [ "${#other[@]}" -eq 0 ] || found=$("$measure" "$wid" "${other[@]}" 2)
    echo "Farbe $4: $got; Farbe ${6:--}: $found" >"$log"
    [ "$got" = "$box" ] && [ "$found" = keine ]
}
export -f shows_colour
flat_box="0 0 $WIDTH $(((WIDTH * 600 + 800) / 1600))"

# Without a display profile, a tagged picture shows converted to sRGB, not as stored.
xprop -root _ICC_PROFILE | grep -q 'not found' || fail "Wurzelfenster hat schon ein _ICC_PROFILE"
key Right
expect_title 'weit.jpg (1366 x 768)        Bild 2 von 2'
wait_for "weit.jpg ohne Anzeigeprofil nicht in sRGB ($in_srgb) als $flat_box gezeigt" \
    "shows_colour '$measure' $wid '$work/measured.log' '$in_srgb' '$flat_box' '$decoded'"
echo "Ohne Anzeigeprofil: weit.jpg in sRGB ($in_srgb, gespeichert $decoded)"

# With a profile on the root window, the next display of the picture converts to it. A step to
# the previous picture and back: the picture just left, drawn for sRGB, must not come back as
# it was.
"$set_profile" "$work/expected/anzeige.icc" || fail "Anzeigeprofil nicht gesetzt"
xprop -root _ICC_PROFILE | grep -q '^_ICC_PROFILE(CARDINAL) = ' || fail "Anzeigeprofil fehlt am Wurzelfenster"
key Left
expect_title 'hochkant.jpg (1366 x 768)        Bild 1 von 2'
key Right
expect_title 'weit.jpg (1366 x 768)        Bild 2 von 2'
wait_for "weit.jpg nach Schritt zurück und vor nicht im Anzeigeprofil ($on_display) gezeigt" \
    "shows_colour '$measure' $wid '$work/measured.log' '$on_display' '$flat_box' '$in_srgb'"
echo "Mit Anzeigeprofil: weit.jpg als $on_display"

# The profile removed, the picture shown anew from the file list (its second row): sRGB again.
"$set_profile" || fail "Anzeigeprofil nicht entfernt"
xprop -root _ICC_PROFILE | grep -q 'not found' || fail "Anzeigeprofil bleibt am Wurzelfenster"
key Escape
expect_title '*.jpg'
select_and_open "$x" 19
expect_title 'weit.jpg (1366 x 768)        Bild 2 von 2'
wait_for "weit.jpg nach dem Entfernen des Profils nicht wieder in sRGB ($in_srgb) gezeigt" \
    "shows_colour '$measure' $wid '$work/measured.log' '$in_srgb' '$flat_box' '$on_display'"
echo "Profil entfernt: weit.jpg wieder in sRGB"
key Escape
expect_title '*.jpg'
end_viewer

# On a desktop scaled twofold and by one and a half, a picture is drawn in screen pixels: a
# one-pixel checkerboard as wide as the client area (in pics3), or as tall as it (in pics4),
# shows unscaled, neighbouring screen pixels alternating (not 2 x 2 blocks, no column or row
# doubled or dropped), right up to the client area's last column or row (no seam of background).
# The client area's height in screen pixels is that of the runs before, maximised alike.
"$fixtures" --schach "$work/pics4" 600 "$HEIGHT" || fail "hohes Schachbrett nicht geschrieben"
# For wait_for: true when window WID shows the checkerboard W x H at its top left corner; what
# it measured goes to LOG. Only the measurement (standard output) is compared: what Qt says on
# the standard error (in a locale without UTF-8, that it switches to C.UTF-8) follows it in LOG.
checkerboard_shown() {
    local measure=$1 wid=$2 w=$3 h=$4 log=$5 expected=$6 got
    got=$("$measure" --schach "$wid" "$w" "$h" 2>"$log.err") || true
    { echo "schach.jpg: $got"; cat "$log.err"; } >"$log"
    [ "$got" = "$expected" ]
}
export -f checkerboard_shown
# For wait_for: true when the title of window WID matches the pattern.
title_matches() {
    [[ $(xdotool getwindowname "$1") =~ $2 ]]
}
export -f title_matches
schach_title='^schach\.jpg \(([0-9]+) x ([0-9]+)\)        Bild 1 von 1$'
for board in "pics3 $screen_width $((screen_width / 2))" "pics4 600 $HEIGHT"; do
read -r folder schach_width schach_height <<<"$board"
schach_pairs=$(((schach_width - 1) * schach_height + schach_width * (schach_height - 1)))
schach_expected="$schach_pairs von $schach_pairs Paaren schwarz-weiß, oben links schwarz"
schach_expected+=", waagrecht gleich: keine, senkrecht gleich: keine, Brüche in Zeile 0: keine"
cd "$work/$folder"
for scale in 2 1.5; do
    start_viewer "bei QT_SCALE_FACTOR=$scale" "QT_SCALE_FACTOR=$scale"
    # The controls are laid out in window units: the first file's row, 6 units down and 40 into
    # the file list (the right half), lies at those units times the scale in screen pixels.
    read -r x y < <(awk -v w="$WIDTH" -v s="$scale" \
        'BEGIN { printf "%d %d\n", (w / s / 2 + 40) * s + 0.5, 6 * s + 0.5 }')
    select_and_open "$x" "$y"
    timeout 60 bash -c "until title_matches $wid '$schach_title'; do sleep 0.1; done" \
        || fail "Titel für schach.jpg bei QT_SCALE_FACTOR=$scale erwartet, war: '$(title)'"
    shown=$(title)
    [[ $shown =~ $schach_title ]] || fail "Titel wechselt zu '$shown'"
    # The caption gives the window's outer size in window units, the screen pixels of the
    # window and its frame divided by the scale (within a unit for the rounding of each part).
    read -ra extents < <(xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/^.* = //p' | tr -d ,)
    [ "${#extents[@]}" -eq 4 ] || fail "Rahmenmaße unbekannt: ${extents[*]}"
    outer_w=$((WIDTH + extents[0] + extents[1]))
    outer_h=$((HEIGHT + extents[2] + extents[3]))
    awk -v s="$scale" -v cw="${BASH_REMATCH[1]}" -v ch="${BASH_REMATCH[2]}" -v ow="$outer_w" \
        -v oh="$outer_h" 'BEGIN { dw = cw * s - ow; dh = ch * s - oh
            exit !(dw <= s && -dw <= s && dh <= s && -dh <= s) }' \
        || fail "Titel '$shown' bei QT_SCALE_FACTOR=$scale: nicht $outer_w x $outer_h / $scale"
    echo "Titel bei QT_SCALE_FACTOR=$scale: $shown (außen $outer_w x $outer_h Bildpunkte)"
    # The checkerboard fills the client width to its last column or the height to its last row
    # (and fits the other), so the region checked ends at the client area's edge.
    ((WIDTH >= schach_width && HEIGHT >= schach_height &&
        (WIDTH == schach_width || HEIGHT == schach_height))) \
        || fail "Innenfläche $WIDTH x $HEIGHT bei QT_SCALE_FACTOR=$scale, schach.jpg $schach_width x $schach_height"
    wait_for "schach.jpg bei QT_SCALE_FACTOR=$scale nicht Bildpunkt für Bildpunkt gezeigt" \
        "checkerboard_shown '$measure' $wid $schach_width $schach_height '$work/measured.log' \
            '$schach_expected'"
    echo "QT_SCALE_FACTOR=$scale, $schach_width x $schach_height: $(cat "$work/measured.log")"
    end_viewer
done
done
echo "1 passed, 0 failed"
