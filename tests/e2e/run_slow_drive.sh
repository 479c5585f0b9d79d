#!/usr/bin/env bash
# End-to-end on a slow and on a hung drive: the real program under Xvfb (1366 x 768) with
# openbox, its folder on a FUSE mount (tests/e2e/slowfs.py) that delivers 1 MB/s, driven with
# xdotool. Loads must not hold up the window: Escape during a load returns at once, the latest
# move wins, and a read that never returns neither stops other pictures nor the program's end.
# Usage: run_slow_drive.sh PATH/TO/lumoskop PATH/TO/make_e2e_fixtures
# Exits with 77 (skipped) where the kernel offers no FUSE (/dev/fuse).
set -euo pipefail
viewer=$(realpath "$1")
fixtures=$(realpath "$2")

here=$(cd "$(dirname "$0")" && pwd)
slowfs="$here/slowfs.py"
# shellcheck source=../../packaging/desktop-session.sh
source "$here/../../packaging/desktop-session.sh"

rate=1000000        # bytes a second
key_gap=0.3         # seconds between End and the key after it
escape_bound=1000   # ms: Escape back in browse mode, and the program's end after the close
margin=2000         # ms beyond a picture's own read time
poll=0.02           # seconds between two looks at the caption

if [ ! -c /dev/fuse ]; then
    echo "Langsames Laufwerk übersprungen: kein /dev/fuse (FUSE fehlt dem Kernel oder Container)"
    exit 77
fi
fusermount=$(command -v fusermount3 || command -v fusermount || true)
[ -n "$fusermount" ] || { echo "FEHLER: fusermount3 fehlt (Paket fuse3)" >&2; exit 1; }
python=
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'try:
    import fuse
except ImportError:
    import fusepy' 2>/dev/null; then
        python=$candidate
        break
    fi
done
[ -n "$python" ] || { echo "FEHLER: fusepy fehlt (Paket python3-fusepy)" >&2; exit 1; }

work=$(mktemp -d)
viewer_pid=
mounts=()      # mount points, each with its daemon in drive_pid[...] and release file
declare -A drive_pid drive_release

now_ms() {
    local t=${EPOCHREALTIME//[.,]/}
    echo $((t / 1000))
}
seconds() { printf '%d.%d s' $(($1 / 1000)) $(($1 % 1000 / 100)); }

# True while PATH is mounted, read from the mount table: a stat of a mount whose daemon has
# stopped answering would hang (mountpoint -q does one).
is_mounted() {
    local path=${1// /\\040}
    awk -v m="$path" '$5 == m { found = 1 } END { exit !found }' /proc/self/mountinfo
}

# unmount_drive MOUNTPOINT: hung reads answered (EIO), the mount detached, its daemon ended;
# false when the mount stays.
unmount_drive() {
    local mnt=$1 pid=${drive_pid[$1]:-}
    touch "${drive_release[$mnt]}"
    if is_mounted "$mnt"; then
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            "$fusermount" -u "$mnt" 2>/dev/null && break
            sleep 0.2
        done
        is_mounted "$mnt" && "$fusermount" -u -z "$mnt" 2>/dev/null
    fi
    if [ -n "$pid" ]; then
        # The daemon ends once the kernel lets the file system go; a lazily detached one whose
        # files a process still holds open is ended, which fails the reads still waiting.
        timeout 3 bash -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done" \
            || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    if is_mounted "$mnt"; then
        "$fusermount" -u -z "$mnt" 2>/dev/null || true
    fi
    ! is_mounted "$mnt"
}

end_process() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || true
    timeout 2 bash -c "while [ -e /proc/$pid ] && ! grep -qs '^State:[[:space:]]*Z' /proc/$pid/status; do sleep 0.05; done" \
        || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    local status=$? mnt left=0
    set +e
    # First the hung reads are answered, so that nothing waits on the drive; then the viewer
    # ends, then the drives go, then the desktop.
    for mnt in "${mounts[@]}"; do touch "${drive_release[$mnt]}" 2>/dev/null; done
    end_process "$viewer_pid"
    for mnt in "${mounts[@]}"; do
        unmount_drive "$mnt" || { echo "FEHLER: $mnt bleibt eingehängt" >&2; left=1; }
    done
    stop_desktop
    if [ "$left" -eq 0 ] && ! grep -qs " ${work// /\\040}/" /proc/self/mountinfo; then
        [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
    else
        echo "FEHLER: unter $work ist noch etwas eingehängt; $work bleibt" >&2
        status=1
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "E2E FEHLER: $*" >&2
    for log in xvfb openbox viewer titles drive-a drive-b; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log:" >&2; tail -n 20 "$work/$log.log" >&2; }
    done
    exit 1
}
die() { fail "$@"; }
failures=()
# A check that did not hold: noted, the run goes on with the next check, and fails at the end.
miss() {
    echo "NICHT ERFÜLLT: $*" >&2
    failures+=("$*")
}

# mount_drive NAME [slowfs OPTION ...]: the pictures' folder slowed down at $work/NAME; prints
# nothing, sets drive.
mount_drive() {
    local name=$1
    shift
    local mnt="$work/$name"
    mkdir "$mnt"
    drive_release[$mnt]="$work/$name.release"
    "$python" "$slowfs" --rate "$rate" --release "${drive_release[$mnt]}" "$@" \
        "$work/pics" "$mnt" >"$work/drive-$name.log" 2>&1 &
    drive_pid[$mnt]=$!
    mounts+=("$mnt")
    timeout 10 bash -c "until awk -v m='$mnt' '\$5 == m { f = 1 } END { exit !f }' /proc/self/mountinfo; do
        kill -0 ${drive_pid[$mnt]} 2>/dev/null || exit 1; sleep 0.05; done" \
        || fail "Laufwerk $mnt nicht eingehängt: $(cat "$work/drive-$name.log")"
    drive=$mnt
}

mkdir "$work/pics" "$work/runtime"
chmod 700 "$work/runtime"
"$fixtures" --langsam "$work/pics" >"$work/names.txt" || fail "Bilder nicht geschrieben"
mapfile -t names <"$work/names.txt"
count=${#names[@]}
first=${names[0]}
before_last=${names[count - 2]}
last=${names[count - 1]}
last_bytes=$(stat -c %s "$work/pics/$last")
before_last_bytes=$(stat -c %s "$work/pics/$before_last")
# The pictures' own read times at the rate, in ms.
before_last_read=$((before_last_bytes * 1000 / rate))
echo "Ordner: $count Bilder, zuletzt $before_last ($before_last_bytes Bytes) und $last ($last_bytes Bytes)"

# The drive: the bytes as stored, at the rate (a large picture takes its size / rate).
mount_drive a
cmp -s "$drive/$first" "$work/pics/$first" || fail "$first durch das Laufwerk nicht wie gespeichert"
listed=$(find "$drive" -maxdepth 1 -type f -iname '*.jpg' ! -name '.*' | wc -l)
[ "$listed" -eq "$count" ] || fail "durch das Laufwerk $listed Bilder statt $count"
t0=$(now_ms)
cat "$drive/$last" >/dev/null
read_ms=$(($(now_ms) - t0))
expected_ms=$((last_bytes * 1000 / rate))
((read_ms >= expected_ms * 9 / 10 && read_ms <= expected_ms * 3 / 2)) \
    || fail "$last durch das Laufwerk in $(seconds "$read_ms") gelesen, erwartet etwa $(seconds "$expected_ms")"
echo "Laufwerk: $last in $(seconds "$read_ms") gelesen ($rate Bytes/s: $(seconds "$expected_ms"))"

start_desktop "$work" 1366x768
export XDG_RUNTIME_DIR="$work/runtime"
unset QT_SCALE_FACTOR
screen_width=1366

# start_viewer FOLDER [NAME=VALUE ...]: starts the viewer in FOLDER with those settings and waits
# for its window, maximised; sets viewer_pid, wid and the window's geometry (WIDTH, HEIGHT, ...).
start_viewer() {
    local folder=$1
    shift
    (cd "$folder" && exec env "$@" "$viewer") >>"$work/viewer.log" 2>&1 &
    viewer_pid=$!
    wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^\*\.jpg$' | head -n1) \
        || fail "kein Fenster"
    wait_for "Fenster nicht maximiert" \
        "xdotool getwindowgeometry --shell $wid | grep -q '^WIDTH=$screen_width\$'"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # Every caption the window shows, in order.
    xprop -spy -id "$wid" _NET_WM_NAME >"$work/titles.log" 2>&1 &
    desktop_pids+=($!)
}

title() { xdotool getwindowname "$wid" 2>/dev/null || true; }

# await_title PATTERN FROM LIMIT: looks at the caption every $poll s until it matches the
# extended regular expression PATTERN or LIMIT ms have passed since FROM (ms); sets waited (ms
# from FROM) and shown (the last caption seen). True when it matched.
await_title() {
    local pattern=$1 from=$2 limit=$3
    while :; do
        shown=$(title)
        waited=$(($(now_ms) - from))
        [[ $shown =~ $pattern ]] && return 0
        ((waited <= limit)) || return 1
        sleep "$poll"
    done
}

browse='^\*\.jpg$'
picture() { echo "^$(printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g') \([0-9]+ x [0-9]+\)        Bild $2 von $count\$"; }

# Double-click on the first file in the list (its rows are 13 pixels high, it fills the right
# half), after a click that selects it, as run_e2e.sh does; waits for the first picture.
show_first() {
    local x=$((WIDTH / 2 + 40)) t
    xdotool mousemove --window "$wid" "$x" 6 click 1
    sleep 0.6 # past the double-click interval
    t=$(now_ms)
    xdotool mousemove --window "$wid" "$x" 6 click --repeat 2 --delay 80 1
    await_title "$(picture "$first" 1)" "$t" 15000 \
        || fail "Titel '$first ... Bild 1 von $count' erwartet, war nach $(seconds "$waited"): '$shown'"
    echo "  $first gezeigt, $(seconds "$waited") nach dem Doppelklick"
}

# Closes the window as the window manager does when its close button is pressed, and takes it out
# of its maximised state as its restore button does (tests/e2e/wm_message.py).
close_window() { "$python" "$here/wm_message.py" close "$1"; }
unmaximize_window() { "$python" "$here/wm_message.py" restore "$1"; }

# True once the process has ended: gone, or its main thread dead (zombie or dead state) while
# its parent has not reaped it yet, or while a thread of it still sits in a read the hung drive
# never answers (the kernel lets that thread go only when the read returns).
ended() { [ ! -e "/proc/$1" ] || grep -Eqs '^State:[[:space:]]*[ZX]' "/proc/$1/status"; }

# Threads of process PID still alive (none once it is gone or all of it has died).
live_threads() { find "/proc/$1/task" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }

# In the sanitizer build LeakSanitizer stops the program at its end and looks through its heap;
# on a loaded machine that alone takes up to a second or two, beyond the program's own end.
end_bound=$escape_bound
[[ ${ASAN_OPTIONS:-} == *detect_leaks=1* ]] && end_bound=$((escape_bound + 2000))

# close_and_time WHAT [BOUND]: closes the window and checks that the program ends within BOUND
# ms (the end bound unless given). Judged once, on the look that ended the wait.
close_and_time() {
    local what=$1 bound=${2:-$end_bound} t took gone=0
    t=$(now_ms)
    close_window "$wid" || fail "Fenster nicht geschlossen"
    while :; do
        took=$(($(now_ms) - t))
        if ended "$viewer_pid"; then
            gone=1
            break
        fi
        ((took <= 10000)) || break
        sleep "$poll"
    done
    if ((gone)); then
        # A thread still inside the hung read would make wait block until the drive answers:
        # the cleanup answers the drive first and reaps the program then.
        if (($(live_threads "$viewer_pid") == 0)); then
            wait "$viewer_pid" 2>/dev/null || true
            viewer_pid=
        fi
        if ((took <= bound)); then
            echo "  $what: Fenster geschlossen, Programm nach $(seconds "$took") beendet"
        else
            miss "$what: Programm endet $(seconds "$took") nach dem Schließen des Fensters statt höchstens $(seconds "$bound")"
        fi
    else
        miss "$what: Programm läuft $(seconds "$took") nach dem Schließen des Fensters noch (höchstens $(seconds "$bound"))"
        end_process "$viewer_pid"
        viewer_pid=
    fi
}

# Did the caption show this pattern since the window opened? (Reported, not judged.)
seen_title() { sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p' "$work/titles.log" | grep -Eq "$1"; }

# --- 1: Escape during the load of a large picture -------------------------------------------
echo "1: Ende, nach ${key_gap} s Escape, während $last lädt"
start_viewer "$drive" LUMOSKOP_NO_DECODE_AHEAD=1
show_first
xdotool key End
sleep "$key_gap"
t=$(now_ms)
xdotool key Escape
if await_title "$browse" "$t" "$escape_bound"; then
    echo "  Escape nach $(seconds "$waited"): Auswahl"
elif await_title "$browse" "$t" 20000; then
    miss "Escape nach $(seconds "$waited") statt höchstens $(seconds "$escape_bound") (das Laden von $last wartet vor)"
else
    miss "Escape: nach $(seconds "$waited") noch nicht in der Auswahl, Titel '$shown'"
fi
seen_title "Bild $count von $count\$" && echo "  (zwischendurch gezeigt: $last)"
end_process "$viewer_pid"
viewer_pid=

# --- 2: the latest move wins --------------------------------------------------------------
echo "2: Ende, nach ${key_gap} s Links: $before_last, nicht erst $last"
start_viewer "$drive"
show_first
sleep 1 # the picture that the decode ahead prepares is read by now; the drive is idle
xdotool key End
sleep "$key_gap"
t=$(now_ms)
xdotool key Left
bound=$((before_last_read + margin))
if await_title "$(picture "$before_last" $((count - 1)))" "$t" "$bound"; then
    echo "  $before_last nach $(seconds "$waited") (Lesezeit $(seconds "$before_last_read"))"
elif await_title "$(picture "$before_last" $((count - 1)))" "$t" 30000; then
    miss "Links: $before_last erst nach $(seconds "$waited") statt höchstens $(seconds "$bound") (Lesezeit $(seconds "$before_last_read") + $(seconds "$margin"))"
else
    miss "Links: nach $(seconds "$waited") nicht $before_last, Titel '$shown'"
fi
seen_title "Bild $count von $count\$" && echo "  (zwischendurch gezeigt: $last)"
sleep 0.5
[[ $(title) =~ $(picture "$before_last" $((count - 1))) ]] || miss "nach Links weiter zu '$(title)'"
close_and_time "Auf dem langsamen Laufwerk"

# --- 2b: a resize while the large picture loads ---------------------------------------------
# The read goes on and the picture is drawn for the new size: it comes within its own read, not
# after a second one.
echo "2b: Ende, nach ${key_gap} s das Fenster verkleinert, während $last lädt"
start_viewer "$drive" LUMOSKOP_NO_DECODE_AHEAD=1
show_first
t=$(now_ms)
xdotool key End
sleep "$key_gap"
unmaximize_window "$wid" || fail "Fenster nicht verkleinert"
wait_for "Fenster bleibt maximiert" \
    "! xdotool getwindowgeometry --shell $wid | grep -q '^WIDTH=$screen_width\$'"
last_read=$((last_bytes * 1000 / rate))
bound=$((last_read + margin))
small="^$(printf '%s' "$last" | sed 's/[][\.*^$()+?{}|]/\\&/g') \(([0-9]+) x ([0-9]+)\)        Bild $count von $count\$"
if await_title "$small" "$t" "$bound" && ((BASH_REMATCH[1] < screen_width)); then
    echo "  $last nach $(seconds "$waited") im verkleinerten Fenster (${BASH_REMATCH[1]} x ${BASH_REMATCH[2]}; Lesezeit $(seconds "$last_read"))"
elif await_title "$small" "$t" 30000 && ((BASH_REMATCH[1] < screen_width)); then
    miss "verkleinert: $last erst nach $(seconds "$waited") statt höchstens $(seconds "$bound") (ein zweites Lesen?), Titel '$shown'"
else
    miss "verkleinert: nach $(seconds "$waited") nicht $last im verkleinerten Fenster, Titel '$shown'"
fi
end_process "$viewer_pid"
viewer_pid=

unmount_drive "$drive" || fail "$drive bleibt eingehängt"
echo "Laufwerk ausgehängt"

# --- 3: a read that never returns ---------------------------------------------------------
echo "3: $last hängt: Ende, nach ${key_gap} s Escape; dann $first; dann das Fenster schließen"
mount_drive b --hang "$last"
# In the sanitizer build LeakSanitizer stops every thread at the program's end to look for leaks,
# and a thread inside a hung FUSE read cannot be stopped: its check waits with it. The leak check
# runs on the other two drives' viewers; this one is judged on its end alone.
asan_options=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
start_viewer "$drive" LUMOSKOP_NO_DECODE_AHEAD=1 ASAN_OPTIONS="$asan_options"
show_first
xdotool key End
sleep "$key_gap"
t=$(now_ms)
xdotool key Escape
if await_title "$browse" "$t" "$escape_bound"; then
    echo "  Escape nach $(seconds "$waited"): Auswahl, während das Lesen von $last hängt"
    show_first
    close_and_time "Während das Lesen von $last hängt" "$escape_bound"
elif await_title "$browse" "$t" 5000; then
    miss "hängendes Laufwerk: Escape nach $(seconds "$waited") statt höchstens $(seconds "$escape_bound")"
else
    miss "hängendes Laufwerk: Escape nach $(seconds "$waited") noch nicht in der Auswahl (Titel '$shown'); das Fenster wartet auf das Lesen von $last; $first und das Schließen nicht mehr geprüft"
fi

# --- 4: the hung picture visited again and again ------------------------------------------
# It is never read a second time beside its hung read: the threads stay bounded, the other
# pictures still show, and the user is told once that the drive does not answer.
visits=30
echo "4: $last hängt: $visits Mal Ende und Pos1, dann $first und das nächste Bild"
start_viewer "$drive" LUMOSKOP_NO_DECODE_AHEAD=1 ASAN_OPTIONS="$asan_options" \
    LUMOSKOP_LOG_MESSAGES="$work/messages.log"
show_first
threads_before=$(live_threads "$viewer_pid")
boxes=0
# The box, once it is open, takes the keys: it is closed (and counted) wherever it turns up, and
# the keys go on only once the window has the focus back.
close_box() {
    xdotool search --onlyvisible --name '^Lumoskop 2\.1$' >/dev/null 2>&1 || return 1
    boxes=$((boxes + 1))
    echo "  Meldungsfenster beim Besuch $visit"
    xdotool key Return
    wait_for "Meldungsfenster bleibt offen" \
        "! xdotool search --onlyvisible --name '^Lumoskop 2\.1\$' >/dev/null"
    wait_for "das Fenster bekommt den Fokus nicht zurück" "[ \"\$(xdotool getactivewindow)\" = $wid ]"
}
for ((visit = 1; visit <= visits; visit++)); do
    xdotool key End
    sleep "$key_gap"
    close_box || true
    t=$(now_ms)
    xdotool key Home
    # A box that opened after the look above took the key: closed, and the key given again.
    if ! await_title "$(picture "$first" 1)" "$t" 3000 && close_box; then
        xdotool key Home
    fi
    await_title "$(picture "$first" 1)" "$t" 15000 \
        || { miss "Besuch $visit: nach Pos1 nicht $first, Titel '$shown' nach $(seconds "$waited")"; break; }
done
close_box || true
wait_for "das Fenster hat den Fokus nicht" "[ \"\$(xdotool getactivewindow)\" = $wid ]"
threads_after=$(live_threads "$viewer_pid")
echo "  Threads: $threads_before vorher, $threads_after nach $visits Besuchen"
((threads_after <= threads_before + 2)) \
    || miss "nach $visits Besuchen des hängenden Bildes $threads_after Threads statt höchstens $((threads_before + 2))"
told=$(grep -c 'antwortet nicht' "$work/messages.log" 2>/dev/null || true)
[ "$boxes" -eq 1 ] && [ "$told" = 1 ] \
    || miss "das hängende Laufwerk: $boxes Meldungsfenster, $told Meldungen statt einer"
grep -q "Das Laufwerk mit dem Ordner „$drive“ antwortet nicht" "$work/messages.log" 2>/dev/null \
    || miss "die Meldung nennt nicht den Ordner $drive: $(cat "$work/messages.log" 2>/dev/null)"
t=$(now_ms)
xdotool key Right
await_title "$(picture "${names[1]}" 2)" "$t" 15000 \
    || miss "nach den Besuchen nicht ${names[1]}, Titel '$shown'"
close_and_time "Nach $visits Besuchen des hängenden Bildes" "$escape_bound"

if [ "${#failures[@]}" -gt 0 ]; then
    echo "E2E FEHLER: ${#failures[@]} Prüfung(en) nicht erfüllt:" >&2
    printf '  %s\n' "${failures[@]}" >&2
    exit 1
fi
echo "1 passed, 0 failed"
