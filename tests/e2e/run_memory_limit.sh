#!/usr/bin/env bash
# End-to-end under a memory limit: the real program in a memory control group of 400 MB of its
# own (cgroup v2 at /sys/fs/cgroup or /sys/fs/cgroup/unified where the memory controller is
# there, else v1 at /sys/fs/cgroup/memory), under Xvfb with openbox, in a folder of nine
# 96-megapixel progressive pictures (some 288 MB of coefficients each while decoding) among a
# user's clutter, walked with Right from the first to the last. The kernel must never kill it:
# every step shows its picture or the German out-of-memory box, the program is alive after each
# and ends with status 0 when its window closes, and the group counts no kill of the
# out-of-memory killer.
# Usage: run_memory_limit.sh PATH/TO/lumoskop PATH/TO/make_e2e_fixtures
# Exits with 77 (skipped) where no memory control group can be made (not root, no controller).
set -euo pipefail
viewer=$(realpath "$1")
fixtures=$(realpath "$2")

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../packaging/desktop-session.sh
source "$here/../../packaging/desktop-session.sh"

limit=$((400 * 1000 * 1000))
count=9
step_bound=40000 # ms for a step's picture or box
poll=0.05

skip() {
    echo "Speichergrenze übersprungen: $*"
    exit 77
}

# The memory controller's hierarchy and version: sets cg_version and cg_parent (the process's
# own group there, under which the test's group is made).
find_memory_hierarchy() {
    local mount own
    for mount in /sys/fs/cgroup /sys/fs/cgroup/unified; do
        if grep -qs '\bmemory\b' "$mount/cgroup.controllers" 2>/dev/null &&
            awk -v m="$mount" '$5 == m && / - cgroup2 / { f = 1 } END { exit !f }' /proc/self/mountinfo; then
            own=$(sed -n 's/^0:://p' /proc/self/cgroup)
            cg_version=2
            cg_parent="$mount${own%/}"
            # A new group gets the controller only when its parent hands it down.
            grep -qs '\bmemory\b' "$cg_parent/cgroup.subtree_control" ||
                echo +memory >"$cg_parent/cgroup.subtree_control" 2>/dev/null || continue
            return 0
        fi
    done
    mount=/sys/fs/cgroup/memory
    if [ -f "$mount/memory.limit_in_bytes" ]; then
        own=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ { print $3 }' /proc/self/cgroup)
        cg_version=1
        cg_parent="$mount${own%/}"
        [ -d "$cg_parent" ] || cg_parent=$mount
        return 0
    fi
    return 1
}

[ "$(id -u)" -eq 0 ] || skip "nur als root kann eine Kontrollgruppe angelegt werden"
find_memory_hierarchy || skip "kein Speicher-Controller unter /sys/fs/cgroup"

work=$(mktemp -d)
group="$cg_parent/lumoskop-speichergrenze-$$"
viewer_pid=

# The viewer ends (asked first), then the group goes, then the desktop and the folder.
cleanup() {
    local status=$?
    set +e
    if [ -n "$viewer_pid" ]; then
        kill "$viewer_pid" 2>/dev/null
        timeout 5 bash -c "while [ -e /proc/$viewer_pid ] && ! grep -qs '^State:[[:space:]]*Z' /proc/$viewer_pid/status; do sleep 0.05; done" ||
            kill -KILL "$viewer_pid" 2>/dev/null
        wait "$viewer_pid" 2>/dev/null
    fi
    if [ -d "$group" ]; then
        # Anything still in it goes back to the parent, so that the group can go.
        while read -r pid; do echo "$pid" >"$cg_parent/cgroup.procs"; done <"$group/cgroup.procs" 2>/dev/null
        rmdir "$group" 2>/dev/null || { echo "FEHLER: Kontrollgruppe $group bleibt" >&2; status=1; }
    fi
    stop_desktop
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "E2E FEHLER: $*" >&2
    for log in viewer meldungen xvfb openbox; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log:" >&2; tail -n 20 "$work/$log.log" >&2; }
    done
    exit 1
}
die() { fail "$@"; }

mkdir "$group" 2>/dev/null || skip "$group kann nicht angelegt werden"
if [ "$cg_version" = 2 ]; then
    [ -f "$group/memory.max" ] || skip "die neue Gruppe hat keinen Speicher-Controller"
    echo "$limit" >"$group/memory.max"
    [ -f "$group/memory.swap.max" ] && echo 0 >"$group/memory.swap.max"
else
    echo "$limit" >"$group/memory.limit_in_bytes"
    # Without swap beside it, so that the limit is the memory the program has.
    [ -f "$group/memory.memsw.limit_in_bytes" ] && echo "$limit" >"$group/memory.memsw.limit_in_bytes" 2>/dev/null
fi
echo "Kontrollgruppe v$cg_version: $group, Grenze $limit Bytes"

# How often the kernel's out-of-memory killer ran in the group, and how often the group reached
# its limit.
oom_kills() {
    if [ "$cg_version" = 2 ]; then
        awk '$1 == "oom_kill" { print $2 }' "$group/memory.events"
    else
        awk '$1 == "oom_kill" { print $2 } END { if (!NR) print 0 }' "$group/memory.oom_control"
    fi
}
limit_hits() {
    if [ "$cg_version" = 2 ]; then
        awk '$1 == "max" { print $2 }' "$group/memory.events"
    else
        cat "$group/memory.failcnt"
    fi
}
peak() {
    if [ "$cg_version" = 2 ]; then
        cat "$group/memory.peak" 2>/dev/null || echo "?"
    else
        cat "$group/memory.max_usage_in_bytes"
    fi
}

mkdir "$work/bilder" "$work/runtime"
chmod 700 "$work/runtime"
"$fixtures" --gross "$work/bilder" "$count" >"$work/names.txt" || fail "Bilder nicht geschrieben"
mapfile -t names <"$work/names.txt"
[ "${#names[@]}" -eq "$count" ] || fail "${#names[@]} Bilder statt $count geschrieben"
echo "Ordner: $count Bilder von 12000 x 8000, progressiv, je $(stat -c %s "$work/bilder/${names[0]}") Bytes"

start_desktop "$work" 1366x768
export XDG_RUNTIME_DIR="$work/runtime"
unset QT_SCALE_FACTOR

now_ms() {
    local t=${EPOCHREALTIME//[.,]/}
    echo $((t / 1000))
}

# The viewer joins the group before it starts: a subshell moves itself in, then becomes it.
(
    echo "$BASHPID" >"$group/cgroup.procs"
    cd "$work/bilder"
    exec env LUMOSKOP_LOG_MESSAGES="$work/meldungen.log" "$viewer"
) >>"$work/viewer.log" 2>&1 &
viewer_pid=$!
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^\*\.jpg$' | head -n1) || fail "kein Fenster"
wait_for "Fenster nicht maximiert" "xdotool getwindowgeometry --shell $wid | grep -q '^WIDTH=1366\$'"
eval "$(xdotool getwindowgeometry --shell "$wid")"
grep -qx "$viewer_pid" "$group/cgroup.procs" || fail "der Betrachter ist nicht in der Kontrollgruppe"

alive() { kill -0 "$viewer_pid" 2>/dev/null && ! grep -Eqs '^State:[[:space:]]*[ZX]' "/proc/$viewer_pid/status"; }
boxes() { if [ -f "$work/meldungen.log" ]; then wc -l <"$work/meldungen.log"; else echo 0; fi; }
picture() { echo "^$(printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g') \([0-9]+ x [0-9]+\)        Bild $2 von $count\$"; }
title() { xdotool getwindowname "$wid" 2>/dev/null || true; }

shown=0
out_of_memory=0
# await_step NAME N BOXES-BEFORE: waits (bounded) for picture N's caption or a new box; the box
# must be the out-of-memory one naming the file, and is closed with Return.
await_step() {
    local name=$1 n=$2 before=$3 t0 text
    t0=$(now_ms)
    while :; do
        alive || fail "Bild $n ($name): der Betrachter lebt nicht mehr (Kontrollgruppe: $(oom_kills) Abbrüche durch den Kernel)"
        if [[ $(title) =~ $(picture "$name" "$n") ]]; then
            shown=$((shown + 1))
            echo "  Bild $n: $name gezeigt nach $(($(now_ms) - t0)) ms"
            return 0
        fi
        if (($(boxes) > before)); then
            text=$(tail -n 1 "$work/meldungen.log")
            [[ $text == "Zu wenig Arbeitsspeicher: "*" Bytes für „$name“ können nicht belegt werden"* ]] ||
                fail "Bild $n: Meldung '$text' statt der über zu wenig Arbeitsspeicher für $name"
            out_of_memory=$((out_of_memory + 1))
            echo "  Bild $n: $name zu groß, Meldung nach $(($(now_ms) - t0)) ms: $text"
            # The box, titled with the application's title, has the focus; Return closes it.
            wait_for "kein Meldungsfenster" "xdotool search --onlyvisible --name '^Lumoskop 2\.1\$' >/dev/null"
            xdotool key Return
            wait_for "Meldungsfenster bleibt offen" "! xdotool search --onlyvisible --name '^Lumoskop 2\.1\$' >/dev/null"
            return 0
        fi
        (($(now_ms) - t0 <= step_bound)) || fail "Bild $n: nach $step_bound ms weder $name noch eine Meldung (Titel '$(title)')"
        sleep "$poll"
    done
}

echo "Doppelklick auf ${names[0]}, dann $((count - 1)) mal Rechts"
xdotool mousemove --window "$wid" $((WIDTH / 2 + 40)) 6 click 1
sleep 0.6 # past the double-click interval
before=$(boxes)
xdotool mousemove --window "$wid" $((WIDTH / 2 + 40)) 6 click --repeat 2 --delay 80 1
await_step "${names[0]}" 1 "$before"
for ((i = 1; i < count; i++)); do
    before=$(boxes)
    xdotool key --window "$wid" Right
    await_step "${names[i]}" $((i + 1)) "$before"
done

alive || fail "der Betrachter lebt nach dem letzten Bild nicht mehr"
kills=$(oom_kills)
echo "Kontrollgruppe: Spitze $(peak) Bytes, Grenze $(limit_hits) mal erreicht, $kills Abbrüche durch den Kernel"
[ "$kills" = 0 ] || fail "der Kernel hat in der Kontrollgruppe $kills mal einen Prozess beendet"
((shown + out_of_memory == count)) || fail "$shown Bilder und $out_of_memory Meldungen bei $count Schritten"
((shown > 0)) || fail "kein Bild gezeigt"

# The window closed as the window manager closes it (WM_DELETE_WINDOW): the program ends with 0.
python3 "$here/wm_message.py" close "$wid"
status=0
timeout 20 bash -c "while [ -e /proc/$viewer_pid ] && ! grep -qs '^State:[[:space:]]*Z' /proc/$viewer_pid/status; do sleep 0.05; done" ||
    fail "der Betrachter endet nicht, als sein Fenster geschlossen wird"
wait "$viewer_pid" || status=$?
viewer_pid=
[ "$status" -eq 0 ] || fail "der Betrachter endet mit Status $status"
echo "$shown Bilder gezeigt, $out_of_memory mal zu wenig Arbeitsspeicher gemeldet, nie vom Kernel beendet"
echo "1 passed, 0 failed"
