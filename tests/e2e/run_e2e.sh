#!/usr/bin/env bash
# End-to-end: the real program under Xvfb (1366 x 768) with openbox, driven with xdotool.
# Usage: run_e2e.sh PATH/TO/lumoskop PATH/TO/make_e2e_fixtures
set -euo pipefail
viewer=$(realpath "$1")
fixtures=$(realpath "$2")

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
    for log in xvfb openbox viewer; do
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

# The file list fills the right half; its rows are 13 pixels high. Double-click the first file.
x=$((WIDTH / 2 + 40))
xdotool mousemove --window "$wid" "$x" 6 click 1
sleep 0.6  # past the double-click interval, so the next two clicks form their own double-click
xdotool mousemove --window "$wid" "$x" 6 click --repeat 2 --delay 80 1
expect_title 'anker.jpg (1366 x 768)        Bild 1 von 3'

key Right
expect_title 'boot.jpg (1366 x 768)        Bild 2 von 3'
key End
expect_title 'hafen.jpg (1366 x 768)        Bild 3 von 3'
key r
expect_title 'hafen.jpg (1366 x 768)        Bild 3 von 3'

# A key without a function opens the plain box, titled with the application title.
key a
wait_for "kein Meldungsfenster" "xdotool search --onlyvisible --name '^Lumoskop 2\.1$' >/dev/null"
key Return
wait_for "Meldungsfenster bleibt offen" "! xdotool search --onlyvisible --name '^Lumoskop 2\.1$' >/dev/null"
echo "Meldung gezeigt und geschlossen"

key Escape
expect_title '*.jpg'

# Slide show: one second per picture, then Start; the title moves on without a key.
panel_top=$((HEIGHT - 249))
xdotool mousemove --window "$wid" 418 $((panel_top + 62)) click --repeat 3 --delay 60 1
xdotool type --delay 50 1
xdotool mousemove --window "$wid" 412 $((panel_top + 91)) click 1
expect_title 'anker.jpg (1366 x 768)        Bild 1 von 3'
expect_title 'boot.jpg (1366 x 768)        Bild 2 von 3'
key Escape
expect_title '*.jpg'
echo "1 passed, 0 failed"
