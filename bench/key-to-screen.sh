#!/usr/bin/env bash
# From key press to picture on screen, with and without decoding ahead: the real viewer under Xvfb
# (1366 x 768) and openbox in each of the navigate section's folders, seven presses of Right, then
# three of Left (steps back), each after a pause of one second (a person looking), timed by
# lumoskop-key-to-screen; last, the floor: a minimal Qt window that repaints on a key, by the
# same tool in the same session.
# Usage: bench/key-to-screen.sh BUILD_DIR [PAUSE_MS]
set -euo pipefail
build=$(realpath "${1:-build}")
pause=${2:-1000}
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../packaging/desktop-session.sh
source "$here/packaging/desktop-session.sh"
work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
start_desktop "$work"

"$build/lumoskop-bench" --navigate-folders >"$work/folders" 2>/dev/null
while read -r folder; do
    for mode in ahead today; do
        if [ "$mode" = today ]; then switch=(env LUMOSKOP_NO_DECODE_AHEAD=1); else switch=(env -u LUMOSKOP_NO_DECODE_AHEAD); fi
        (cd "$folder" && exec "${switch[@]}" "$build/lumoskop") >"$work/viewer.log" 2>&1 &
        viewer=$!
        wid=$(viewer_window)
        width=$(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^WIDTH=//p')
        # The first picture of the file list, by double-click.
        xdotool mousemove --window "$wid" $((width / 2 + 40)) 6 click --repeat 2 --delay 80 1
        wait_for "kein Bild" "xdotool getwindowname $wid | grep -q 'Bild 1 von'"
        result=$("$build/lumoskop-key-to-screen" "$wid" 7 "$pause" | tail -n1)
        printf '%-40s %-6s next %s\n' "$(basename "$folder")" "$mode" "$result"
        result=$("$build/lumoskop-key-to-screen" "$wid" 3 "$pause" Left | tail -n1)
        printf '%-40s %-6s back %s\n' "$(basename "$folder")" "$mode" "$result"
        kill "$viewer"
        wait "$viewer" 2>/dev/null || true
    done
done <"$work/folders"

"$build/lumoskop-flat-window" >"$work/flat.log" 2>&1 &
flat=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^flat$' | head -n1)
sleep 1  # maximised and painted
result=$("$build/lumoskop-key-to-screen" "$wid" 7 "$pause" | tail -n1)
printf '%-40s %-6s next %s\n' "minimal Qt window (floor)" "-" "$result"
kill "$flat"
wait "$flat" 2>/dev/null || true
