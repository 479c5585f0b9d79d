# Shared by the end-to-end test, the screenshot, package and benchmark scripts: an X server with
# openbox for one script's run, and the helpers to wait for and drive the viewer's window. Source
# it, then call start_desktop WORKDIR; everything started is ended when the script exits (a
# script with a cleanup of its own calls stop_desktop from it). A script may define die and
# wait_for anew after sourcing; start_desktop then uses its versions.
desktop_pids=()
stop_desktop() {
    for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap stop_desktop EXIT

die() {
    echo "FEHLER: $*" >&2
    exit 1
}

# Waits (bounded) until the command succeeds.
wait_for() {
    local what=$1
    shift
    timeout 60 bash -c "until $*; do sleep 0.1; done" || die "$what"
}

# start_desktop WORKDIR [WIDTHxHEIGHT]: Xvfb (1366 x 768 unless given), DISPLAY exported, Qt on
# its X platform, and openbox, started a second time if the first does not come up.
start_desktop() {
    local work=$1 size=${2:-1366x768}
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    desktop_pids+=($!)
    wait_for "Xvfb startet nicht" "[ -s '$work/display' ]"
    export DISPLAY=":$(head -n1 "$work/display")"
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
    local attempt
    for attempt in 1 2; do
        openbox --sm-disable >>"$work/openbox.log" 2>&1 &
        desktop_pids+=($!)
        if timeout 30 bash -c "until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.1; done"; then
            return 0
        fi
    done
    die "openbox startet nicht"
}

# The viewer's window once it is maximised; prints its id.
viewer_window() {
    local wid
    wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^\*\.jpg$' | head -n1) || die "kein Fenster"
    wait_for "Fenster nicht maximiert" "xdotool getwindowgeometry --shell $wid | grep -q '^WIDTH=1366'"
    echo "$wid"
}

# The command of a desktop entry's Exec line, with its field codes left out.
desktop_exec() {
    sed -n 's/^Exec=//p' "$1" | head -n1 | sed 's/ *%[fFuU]//g'
}
