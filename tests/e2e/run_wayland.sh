#!/usr/bin/env bash
# End-to-end: the real program running natively on a Wayland compositor, a headless sway
# (1366 x 768, no Xwayland) that this script starts, at output scale 1 and then 2. The viewer is
# started as a Wayland desktop session starts it (XDG_SESSION_TYPE and WAYLAND_DISPLAY, no
# QT_QPA_PLATFORM, no DISPLAY), clicked with swaymsg, typed at with wtype and judged by grim's
# screenshots. As root, sway runs as nobody (it refuses to run as root).
# Usage: run_wayland.sh PATH/TO/lumoskop PATH/TO/make_wayland_fixtures PATH/TO/check_shot
set -euo pipefail
viewer=$(realpath "$1")
fixtures=$(realpath "$2")
check=$(realpath "$3")
here=$(dirname "$(realpath "$0")")

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${KEEP_E2E:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "WAYLAND-E2E FEHLER: $*" >&2
    [ -s "$work/zuletzt.log" ] && echo "Zuletzt gesehen: $(cat "$work/zuletzt.log")" >&2
    for log in sway eingabe viewer; do
        [ -s "$work/$log.log" ] && { echo "--- $log.log:" >&2; tail -n 20 "$work/$log.log" >&2; }
    done
    if [ -n "${KEEP_E2E:-}" ] && [ -n "${WAYLAND_DISPLAY:-}" ] && grim "$work/fehler.png" 2>/dev/null; then
        echo "Bildschirmfoto: $work/fehler.png" >&2
    fi
    exit 1
}

# Notes what a check saw (standard input) in zuletzt.log, whole even when the wait around the
# check ends it meanwhile.
seen() {
    cat >"$work/zuletzt.neu" && mv -f "$work/zuletzt.neu" "$work/zuletzt.log"
}

# Waits (bounded) until the command succeeds. What the checks saw last is in zuletzt.log.
wait_for() {
    local what=$1
    shift
    rm -f "$work/zuletzt.log"
    timeout 60 bash -c "until $*; do sleep 0.1; done" || fail "$what"
}

for tool in sway swaymsg grim wtype python3; do
    command -v "$tool" >/dev/null || fail "$tool fehlt (make deps)"
done
# The desktop entry's id, which the viewer must give its windows as app_id.
desktop_entries=("$here"/../../packaging/*.desktop.in)
[ "${#desktop_entries[@]}" -eq 1 ] || fail "nicht genau ein Desktop-Eintrag: ${desktop_entries[*]}"
desktop_id=$(basename "${desktop_entries[0]}" .desktop.in)

# A Wayland display that cannot be reached (and no X display): one German line naming it, status
# 1, never Qt's abort.
status=0
env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY=wayland-fehlt \
    "$viewer" >"$work/nodisplay.out" 2>"$work/nodisplay.err" || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <"$work/nodisplay.err")" -eq 1 ] &&
    grep -q '^lumoskop: der Wayland-Bildschirm „wayland-fehlt“ ist nicht erreichbar' "$work/nodisplay.err" ||
    fail "unerreichbarer Wayland-Bildschirm: Status $status, Ausgabe: $(cat "$work/nodisplay.err")"
echo "Ohne erreichbaren Wayland-Bildschirm: eine Zeile, Status 1"

mkdir "$work/bilder"
# The checkerboard is as wide as the output in screen pixels at both scales.
device_width=1366
device_height=768
colour_line=$("$fixtures" "$work/bilder" "$device_width") || fail "keine Bilder"
read -r -a flat_colour <<<"$colour_line"
[ "${#flat_colour[@]}" -eq 3 ] || fail "Farbe von breit.jpg fehlt"

# The compositor's runtime folder belongs to the user it runs as; the folders above it must be
# open to that user.
chmod 755 "$work"
sway_rt="$work/sway-laufzeit"
mkdir -m 700 "$sway_rt"
sway_as=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || fail "setpriv fehlt"
    chown nobody:"$(id -gn nobody)" "$sway_rt"
    sway_as=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi
cat >"$work/sway.cfg" <<EOF
output * mode ${device_width}x$device_height scale 1
default_border none
default_floating_border none
focus_follows_mouse no
EOF
chmod 644 "$work/sway.cfg"
"${sway_as[@]}" env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u DISPLAY -u SWAYSOCK \
    XDG_RUNTIME_DIR="$sway_rt" HOME="$work" WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.cfg" >"$work/sway.log" 2>&1 &
pids+=($!)

# The socket names are sway's choice.
wait_for "sway öffnet keinen Wayland-Socket" \
    "[ -n \"\$(find '$sway_rt' -maxdepth 1 -type s -name 'wayland-*')\" ]"
wait_for "sway öffnet keinen IPC-Socket" \
    "[ -n \"\$(find '$sway_rt' -maxdepth 1 -type s -name 'sway-ipc.*.sock')\" ]"
socket=$(find "$sway_rt" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n1)
export SWAYSOCK
SWAYSOCK=$(find "$sway_rt" -maxdepth 1 -type s -name 'sway-ipc.*.sock' | head -n1)
# The clients get a runtime folder of their own user, as in a desktop session, holding the
# compositor's socket (as root: a link to sway's, which root may open).
if [ "$(id -u)" -eq 0 ]; then
    export XDG_RUNTIME_DIR="$work/laufzeit"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    ln -s "$sway_rt/$socket" "$XDG_RUNTIME_DIR/$socket"
else
    export XDG_RUNTIME_DIR="$sway_rt"
fi
export WAYLAND_DISPLAY="$socket"
unset DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
wait_for "sway antwortet nicht" "swaymsg -t get_version >/dev/null 2>&1"
echo "sway läuft kopflos, Socket $socket"

# Reads sway's tree or outputs (JSON on standard input) and prints, tab-separated:
#   views PID: for each window of process PID: floating (1) or tiled (0), focused (1 or 0),
#     app_id, shell, width, height (logical units), title
#   output: the only output's name, logical width and height, scale, mode width and height
#   seat: the first seat's capabilities (1 pointer, 2 keyboard)
cat >"$work/tree.py" <<'EOF'
import json, sys

data = json.load(sys.stdin)
if sys.argv[1] == "views":
    pid = int(sys.argv[2])

    def walk(node, floating):
        if node.get("pid") == pid:
            rect = node["window_rect"]
            print("\t".join(str(v) for v in (int(floating), int(bool(node.get("focused"))),
                                              node.get("app_id") or "-", node.get("shell") or "-",
                                              rect["width"], rect["height"], node.get("name") or "")))
        for child in node.get("nodes", []):
            walk(child, floating)
        for child in node.get("floating_nodes", []):
            walk(child, True)

    walk(data, False)
elif sys.argv[1] == "output":
    if len(data) == 1:
        o = data[0]
        print("\t".join(str(v) for v in (o["name"], o["rect"]["width"], o["rect"]["height"],
                                          o["scale"], o["current_mode"]["width"],
                                          o["current_mode"]["height"])))
elif sys.argv[1] == "seat":
    print(data[0]["capabilities"] if data else 0)
EOF

# Holds a virtual pointer and a virtual keyboard on the seat for the whole test, speaking the
# Wayland protocol itself. The headless seat has no devices: without a pointer, swaymsg's cursor
# commands reach no client, and with only wtype's short-lived keyboards the viewer's keyboard comes
# and goes with each key, losing keys typed while it is set up again.
cat >"$work/input.py" <<'EOF'
import array, os, socket, struct, sys

conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
conn.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"]))
pending = b""


def send(obj, opcode, payload=b"", fds=()):
    message = struct.pack("<II", obj, (8 + len(payload)) << 16 | opcode) + payload
    extra = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))] if fds else []
    if conn.sendmsg([message], extra) != len(message):
        sys.exit("Nachricht nicht ganz gesendet")


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def events():
    global pending
    while True:
        while len(pending) >= 8:
            obj, word = struct.unpack_from("<II", pending)
            size = word >> 16
            if len(pending) < size:
                break
            body, pending = pending[8:size], pending[size:]
            if obj == 1 and word & 0xFFFF == 0:
                sys.exit("Protokollfehler: %r" % body)
            yield obj, word & 0xFFFF, body
        data = conn.recv(4096)
        if not data:
            sys.exit("Compositor hat die Verbindung beendet")
        pending += data


# Client object ids go up one by one from 2 (1 is the display).
send(1, 1, struct.pack("<I", 2))  # wl_display.get_registry
send(1, 0, struct.pack("<I", 3))  # wl_display.sync
names = {}
for obj, opcode, body in events():
    if obj == 2 and opcode == 0:  # wl_registry.global
        (length,) = struct.unpack_from("<I", body, 4)
        names[body[8:8 + length - 1].decode()] = struct.unpack_from("<I", body)[0]
    elif obj == 3:
        break
for interface in ("wl_seat", "zwlr_virtual_pointer_manager_v1", "zwp_virtual_keyboard_manager_v1"):
    if interface not in names:
        sys.exit(interface + " fehlt")


def bind(interface, new_id):
    send(2, 0, struct.pack("<I", names[interface]) + string(interface) + struct.pack("<II", 1, new_id))


bind("wl_seat", 4)
bind("zwlr_virtual_pointer_manager_v1", 5)
send(5, 0, struct.pack("<II", 4, 6))  # create_virtual_pointer(seat)
bind("zwp_virtual_keyboard_manager_v1", 7)
send(7, 0, struct.pack("<II", 4, 8))  # create_virtual_keyboard(seat)
keymap = (b'xkb_keymap { xkb_keycodes { include "evdev+aliases(qwerty)" }; '
          b'xkb_types { include "complete" }; xkb_compat { include "complete" }; '
          b'xkb_symbols { include "pc+us+inet(evdev)" }; };\0')
fd = os.memfd_create("keymap")
os.write(fd, keymap)
send(8, 0, struct.pack("<II", 1, len(keymap)), [fd])  # keymap(xkb_v1, fd, size)
os.close(fd)
send(1, 0, struct.pack("<I", 9))
for obj, opcode, body in events():
    if obj == 9:
        print("Zeiger und Tastatur bereit", flush=True)
# Holds them until the test ends it.
for _ in events():
    pass
EOF
python3 "$work/input.py" >"$work/eingabe.log" 2>&1 &
pids+=($!)
wait_for "Zeiger und Tastatur fehlen am Sitz" \
    "[ \"\$(swaymsg -r -t get_seats | python3 '$work/tree.py' seat)\" = 3 ]"
echo "Virtueller Zeiger und virtuelle Tastatur am Sitz"

# For wait_for: sway's only output as in the config at this scale; logs what it reports.
output_is() {
    swaymsg -r -t get_outputs | python3 "$work/tree.py" output >"$work/output.neu" || return 1
    mv -f "$work/output.neu" "$work/output.txt"
    seen <"$work/output.txt"
    local name width height scale mode_width mode_height
    IFS=$'\t' read -r name width height scale mode_width mode_height <"$work/output.txt" || return 1
    [ "$mode_width x $mode_height" = "$device_width x $device_height" ] \
        && [ "$width" -eq $((device_width / $1)) ] && [ "$height" -eq $((device_height / $1)) ] \
        && [ "${scale%.0}" = "$1" ]
}

# The viewer's windows, one line each (see tree.py); the tiled one is the main window.
views() {
    swaymsg -r -t get_tree | python3 "$work/tree.py" views "$viewer_pid"
}
main_view() {
    views | grep '^0	' || true
}
title() {
    main_view | cut -f7-
}
# For wait_for: the main window's title is $1.
title_is() {
    local now
    now=$(title)
    seen <<<"$now"
    [ "$now" = "$1" ]
}
expect_title() {
    wait_for "Titel '$1' erwartet" "title_is '$1'"
    echo "Titel: $1"
}
# For wait_for: a floating window of the viewer titled $1 exists and has the focus; or, with
# $2 "weg", none titled $1 exists.
box_is() {
    local now
    now=$(views)
    seen <<<"$now"
    if [ "${2:-}" = weg ]; then
        if cut -f7- <<<"$now" | grep -qxF "$1"; then return 1; fi
    else
        grep -q "^1	1	.*	$1\$" <<<"$now"
    fi
}
# For wait_for: the main window has the focus.
main_focused() {
    local now
    now=$(main_view)
    seen <<<"$now"
    grep -q '^0	1	' <<<"$now"
}
# For wait_for: the main window is $1 x $2 and titled "*.jpg".
browsing_in() {
    local now
    now=$(main_view)
    seen <<<"$now"
    grep -q "	$1	$2	\*\.jpg\$" <<<"$now"
}
# For wait_for: a screenshot answers check_shot's question (the arguments after the file) with
# $1; "ok" stands for passing (status 0). What it answered goes to zuletzt.log.
shot_answers() {
    local expected=$1 answer status=0
    shift
    grim "$work/foto.png" || return 1
    answer=$("$check" "$1" "$work/foto.png" "${@:2}") || status=$?
    seen <<<"$answer"
    if [ "$expected" = ok ]; then
        [ "$status" -eq 0 ]
    else
        [ "$status" -eq 0 ] && [ "$answer" = "$expected" ]
    fi
}
export work viewer check device_width device_height
export -f seen views main_view title title_is box_is main_focused browsing_in shot_answers output_is

# A click of the left button at X Y (logical units): the seat's pointer moves there, presses and
# releases.
click() {
    swaymsg -q seat seat0 cursor set "$1" "$2"
    swaymsg -q seat seat0 cursor press button1
    swaymsg -q seat seat0 cursor release button1
}

# One run of the viewer at the output's current scale $1.
run_at_scale() {
    local scale=$1
    cd "$work/bilder"
    env XDG_SESSION_TYPE=wayland "$viewer" >>"$work/viewer.log" 2>&1 &
    viewer_pid=$!
    pids+=("$viewer_pid")
    export viewer_pid

    # 1. The window, native (xdg-shell) and named by the desktop entry, fills the output.
    local width=$((device_width / scale)) height=$((device_height / scale))
    wait_for "kein Fenster '*.jpg' in $width x $height" "browsing_in $width $height"
    local app_id shell w h name
    IFS=$'\t' read -r _ _ app_id shell w h name <<<"$(main_view)" || fail "Fenster verschwunden"
    [ "$app_id" = "$desktop_id" ] || fail "app_id '$app_id', erwartet '$desktop_id'"
    [ "$shell" = xdg_shell ] || fail "Fenster über '$shell', nicht nativ (xdg_shell)"
    echo "Skala $scale: Fenster '$name', app_id $app_id, $shell, $w x $h"
    grim "$work/foto.png" || fail "grim macht kein Bildschirmfoto"
    [ "$("$check" --groesse "$work/foto.png")" = "$device_width $device_height" ] \
        || fail "Bildschirmfoto nicht $device_width x $device_height Bildschirmpunkte"

    # 2. A double-click on the file list's first row (the list fills the right half, its rows
    # 13 units high) shows the first picture. The pointer then leaves the pictures' area.
    click $((w / 2 + 40)) 6
    click $((w / 2 + 40)) 6
    swaymsg -q seat seat0 cursor set $((w - 1)) $((h - 1))
    expect_title "anker.jpg ($w x $h)        Bild 1 von 3"
    IFS=$'\t' read -r _ _ app_id shell w h name <<<"$(main_view)" || fail "Fenster verschwunden"
    if ! [[ $name =~ ^anker\.jpg\ \(([0-9]+)\ x\ ([0-9]+)\)\ {8}Bild\ 1\ von\ 3$ ]] \
        || [ "${BASH_REMATCH[1]} x ${BASH_REMATCH[2]}" != "$w x $h" ]; then
        fail "Titel '$name' nennt nicht die Fenstergröße $w x $h"
    fi

    # 3. On to the wide flat picture (2400 x 800): it fills the client width in screen pixels.
    # A turn right makes it 800 x 2400, filling the client height.
    wtype -k Right
    expect_title "breit.jpg ($w x $h)        Bild 2 von 3"
    local wide="0 0 $device_width $(((device_width * 800 + 1200) / 2400))"
    wait_for "breit.jpg nicht als $wide gezeigt" \
        "shot_answers '$wide' --farbe ${flat_colour[*]}"
    echo "breit.jpg als $wide"
    wtype r
    local turned="0 0 $(((device_height * 800 + 1200) / 2400)) $device_height"
    wait_for "breit.jpg nach der Drehung nicht als $turned gezeigt" \
        "shot_answers '$turned' --farbe ${flat_colour[*]}"
    title_is "breit.jpg ($w x $h)        Bild 2 von 3" || fail "Titel nach der Drehung: $(title)"
    echo "Gedreht: breit.jpg als $turned"

    # 4. The checkerboard as wide as the client in screen pixels shows unscaled: every
    # neighbouring pair of screen pixels black and white, not blocks of several.
    wtype -k Right
    expect_title "schach.jpg ($w x $h)        Bild 3 von 3"
    wait_for "schach.jpg nicht Punkt für Punkt gezeigt" \
        "shot_answers ok --schach 0 0 $device_width $((device_width / 2)) \
         && grep -q 'oben links schwarz' '$work/zuletzt.log'"
    echo "Schachbrett Punkt für Punkt: $(cat "$work/zuletzt.log")"

    # 5. A key without a function opens the box titled with the application title; Return
    # closes it, and the keys reach the main window again.
    wtype a
    wait_for "kein Meldungsfenster 'Lumoskop 2.1' mit dem Fokus" "box_is 'Lumoskop 2.1'"
    echo "Meldung: $(views | grep "	Lumoskop 2\.1\$" | cut -f3,4,7 | tr '\t' ' ')"
    wtype -k Return
    wait_for "Meldungsfenster bleibt offen" "box_is 'Lumoskop 2.1' weg"
    wait_for "Hauptfenster ohne Fokus nach der Meldung" main_focused
    title_is "schach.jpg ($w x $h)        Bild 3 von 3" || fail "Titel nach der Meldung: $(title)"
    echo "Meldung gezeigt und geschlossen"

    wtype -k Escape
    expect_title '*.jpg'

    # Closed as the compositor closes a window: the program ends by itself.
    swaymsg -q "[pid=$viewer_pid] kill"
    wait_for "Programm endet nicht, wenn sein Fenster geschlossen wird" \
        "[ ! -e /proc/$viewer_pid ] || grep -qs '^State:[[:space:]]*Z' /proc/$viewer_pid/status"
    local status=0
    wait "$viewer_pid" || status=$?
    [ "$status" -eq 0 ] || fail "Programm endet mit Status $status"
    echo "Skala $scale: Fenster geschlossen, Programm beendet"
}

wait_for "Ausgabe nicht $device_width x $device_height bei Skala 1" "output_is 1"
output=$(cut -f1 "$work/output.txt")
run_at_scale 1
swaymsg -q output "$output" scale 2
wait_for "Ausgabe nicht $device_width x $device_height bei Skala 2" "output_is 2"
run_at_scale 2
echo "1 passed, 0 failed"
