#!/usr/bin/env bash
# End-to-end: the real program under Xvfb (1366 x 768) with openbox, driven with xdotool.
# Usage: run_e2e.sh PATH/TO/lumoskop PATH/TO/make_e2e_fixtures PATH/TO/measure_colour
set -euo pipefail
viewer=$(realpath "$1")
fixtures=$(realpath "$2")
measure=$(realpath "$3")

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "E2E FEHLER: $*" >&2
    for log in xvfb openbox viewer titles; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log:" >&2; tail -n 20 "$work/$log.log" >&2; }
    done
    [ -n "${DISPLAY:-}" ] && command -v import >/dev/null && import -window root "$work/fail.png" 2>/dev/null \
        && cp "$work/fail.png" /tmp/lumoskop-e2e-fail.png && echo "Bildschirmfoto: /tmp/lumoskop-e2e-fail.png" >&2
    exit 1
}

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
echo "Ohne erreichbaren Bildschirm: eine Zeile, Status 1"

mkdir "$work/pics" "$work/runtime"
chmod 700 "$work/runtime"
"$fixtures" "$work/pics"

Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for "Xvfb startet nicht" "[ -s '$work/display' ]"
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb  # the tests around run offscreen; this one needs the X server

wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
# The window manager gets a second start if the first one does not come up.
for attempt in 1 2; do
    openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    pids+=($!)
    if timeout 30 bash -c "until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.1; done"; then
        break
    fi
done
wm_running || fail "openbox startet nicht"

cd "$work/pics"
"$viewer" --ignored-argument -style=windows >"$work/viewer.log" 2>&1 &
pids+=($!)

wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^\*\.jpg$' | head -n1) || fail "kein Fenster"
# Maximised by the window manager: wait for the full screen width.
wait_for "Fenster nicht maximiert" "xdotool getwindowgeometry --shell $wid | grep -q '^WIDTH=1366'"
eval "$(xdotool getwindowgeometry --shell "$wid")"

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
pids+=($!)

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
sleep 0.6  # past the double-click interval

# The file list fills the right half; its rows are 13 pixels high. Double-click the first file.
x=$((WIDTH / 2 + 40))
xdotool mousemove --window "$wid" "$x" 6 click 1
sleep 0.6  # past the double-click interval, so the next two clicks form their own double-click
xdotool mousemove --window "$wid" "$x" 6 click --repeat 2 --delay 80 1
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
sleep 0.5
[ "$(title)" = 'Zug.JPG (1366 x 768)        Bild 4 von 4' ] || fail "nach der Tastenfolge weiter zu: $(title)"
echo "Tastenfolge: Zug.JPG, danach Ruhe"
# A step back and forth again: the picture just left comes back as it was drawn.
key Left
expect_title 'hafen.jpg (1366 x 768)        Bild 3 von 4'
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
echo "1 passed, 0 failed"
