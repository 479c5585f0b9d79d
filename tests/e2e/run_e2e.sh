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
    [ -n "${DISPLAY:-}" ] && command -v import >/dev/null && import -window root "$work/fail.png" 2>/dev/null \
        && cp "$work/fail.png" /tmp/lumoskop-e2e-fail.png && echo "Bildschirmfoto: /tmp/lumoskop-e2e-fail.png" >&2
    exit 1
}

# Waits (bounded) until the command succeeds.
wait_for() {
    local what=$1
    shift
    timeout 20 bash -c "until $*; do sleep 0.1; done" || fail "$what"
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

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "openbox startet nicht" "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"

cd "$work/pics"
"$viewer" --ignored-argument -style=windows >"$work/viewer.log" 2>&1 &
pids+=($!)

wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^\*\.jpg$' | head -n1) || fail "kein Fenster"
# Maximised by the window manager: wait for the full screen width.
wait_for "Fenster nicht maximiert" "xdotool getwindowgeometry --shell $wid | grep -q '^WIDTH=1366'"
eval "$(xdotool getwindowgeometry --shell "$wid")"

# The file list fills the right half; its third row (13 pixels each) is hafen.jpg.
x=$((WIDTH / 2 + 40))
y=$((2 * 13 + 6))
xdotool mousemove --window "$wid" "$x" "$y" click 1
sleep 0.6  # past the double-click interval, so the next two clicks form their own double-click
xdotool mousemove --window "$wid" "$x" "$y" click --repeat 2 --delay 80 1

expected='hafen.jpg (1366 x 768)        Bild 3 von 3'
wait_for "Titel nach Doppelklick: '$(xdotool getwindowname "$wid")'" \
    "[ \"\$(xdotool getwindowname $wid)\" = '$expected' ]"
echo "Titel: $(xdotool getwindowname "$wid")"

xdotool key --window "$wid" Escape
wait_for "Titel nach Escape: '$(xdotool getwindowname "$wid")'" \
    "[ \"\$(xdotool getwindowname $wid)\" = '*.jpg' ]"
echo "Zurück im Dateimodus"
echo "1 passed, 0 failed"
