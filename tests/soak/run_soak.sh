#!/usr/bin/env bash
# The soak: the real viewer (a sanitizer build, or the ordinary one) under Xvfb and openbox for
# MINUTES, driven by a random user drawn from SEED (soak_driver) while its folder changes
# underneath (soak_churn). Fails on a crash, a sanitizer report, a hang, a box text the program
# does not know, more than 16 nested boxes, growth of memory (the resident set, unless
# SOAK_RESIDENT_REPORT_ONLY=1, and the blocks the viewer holds), descriptors or threads after the
# warm-up, and on any file lost, changed or appearing that the churn did not make.
# Usage: run_soak.sh PATH/TO/lumoskop PATH/TO/soak_driver PATH/TO/soak_churn MINUTES SEED
set -euo pipefail
viewer=$(realpath "$1")
driver=$(realpath "$2")
churn=$(realpath "$3")
minutes=$4
seed=$5
here=$(dirname "$(realpath "$0")")
source=$(realpath "$here/../..")
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d\n", m * 60 }')

work=$(mktemp -d)
source "$source/packaging/desktop-session.sh"
churn_pid=
viewer_pid=
cleanup() {
    for pid in $churn_pid $viewer_pid; do kill "$pid" 2>/dev/null || true; done
    stop_desktop
    [ -n "${KEEP_SOAK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "Soak: $minutes Minuten, Startwert $seed (make soak-gui SEED=$seed wiederholt die Folge)"

# The viewer runs as one for whom a file of mode 000 is unreadable. As root it stays root (so
# that it reaches its build wherever the checkout lies, a folder of mode 0700 included) without
# the capabilities that pass over file permissions, for itself and what it starts.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || die "setpriv fehlt"
    as_user=(setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search)
fi
mkdir "$work/sitzung" "$work/heim" "$work/laufzeit"
chmod 700 "$work/laufzeit"
touch "$work/meldungen.txt" "$work/speicher.txt"
probe="$work/unlesbar.txt"
echo geheim >"$probe"
chmod 000 "$probe"
if "${as_user[@]}" cat "$probe" >/dev/null 2>&1; then
    die "der Betrachter könnte eine Datei mit Modus 000 lesen; so prüft der Soak keine unlesbaren Dateien"
fi
rm -f "$probe"
"${as_user[@]}" test -x "$viewer" || die "der Betrachter $viewer ist so nicht ausführbar"

root="$work/daten"
"$churn" make "$root" "$work/bestand.txt" || die "keine Bilder"
start_desktop "$work/sitzung"

# Sanitizer settings. The quarantine keeps freed blocks resident until it is full: at its default
# of 256 MB its filling would be the growth measured, and even a 16 MB one holds a varying number
# of freed pictures at each reading. At 2 MB it is full within seconds and a freed picture leaves
# it at once, so the resident set measures what the viewer holds (use after free of the blocks
# freed last is still caught). Freed pages go back to the system within a second. An abort prints
# the stack (the driver aborts a hung viewer).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=2:thread_local_quarantine_size_kb=128:allocator_release_to_os_interval_ms=1000:handle_abort=1:detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$source/tests/sanitize/lsan.supp:print_suppressions=0}"

cd "$root/bilder"
"${as_user[@]}" env HOME="$work/heim" XDG_RUNTIME_DIR="$work/laufzeit" \
    LUMOSKOP_LOG_MESSAGES="$work/meldungen.txt" LUMOSKOP_LOG_MEMORY="$work/speicher.txt" "$viewer" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
echo "$viewer_pid" >"$work/viewer.pid"
cd "$work"

"$churn" run --seed "$seed" --seconds "$seconds" --root "$root" --list "$work/bestand.txt" \
    --pid-file "$work/viewer.pid" --hostile "$source/fuzz/corpus" \
    --hostile "$source/fuzz/regressions" >"$work/churn.log" 2>&1 &
churn_pid=$!

status=0
"$driver" --seed "$seed" --seconds "$seconds" --pid "$viewer_pid" --home "$root/bilder" --quiet "$root/zweiter" \
    --messages "$work/meldungen.txt" --memory "$work/speicher.txt" --trace "$work/folge.txt" || status=$?

churn_status=0
wait "$churn_pid" || churn_status=$?
churn_pid=
cat "$work/churn.log"
[ "$churn_status" -eq 0 ] || status=1

# The driver closed the window at the end (or aborted a hung viewer): the program ends by
# itself, and LeakSanitizer has its say on the way out.
viewer_status=0
if ! timeout 120 tail --pid="$viewer_pid" -f /dev/null; then
    echo "FEHLER: der Betrachter endet nicht, nachdem sein Fenster geschlossen wurde"
    kill -ABRT "$viewer_pid" 2>/dev/null || true
    status=1
fi
wait "$viewer_pid" || viewer_status=$?
viewer_pid=
echo "Betrachter beendet mit Status $viewer_status"
[ "$viewer_status" -eq 0 ] || status=1
if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Undefined|Leak)' "$work/viewer.log"; then
    echo "FEHLER: Bericht eines Sanitizers:"
    grep -nE -A60 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$work/viewer.log" | head -n 120
    status=1
fi
if [ "$status" -ne 0 ]; then
    echo "--- viewer.log (Ende):"
    tail -n 40 "$work/viewer.log"
    echo "--- die letzten Schritte der Folge:"
    tail -n 60 "$work/folge.txt" 2>/dev/null || true
    echo "Soak FEHLGESCHLAGEN (Startwert $seed)"
    exit 1
fi
echo "Soak bestanden (Startwert $seed)"
