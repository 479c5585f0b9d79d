#!/usr/bin/env bash
# make run's folder: whatever a user's folder is called (blanks, umlauts, &, quotes, a $, a
# leading -), make start goes into exactly that folder and starts the program there; without
# DIR it is the sample pictures. The program here is pwd, which prints where it was started.
# Usage: make_run_dir.sh SOURCE-DIRECTORY
set -euo pipefail
source=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

names=("Urlaub Südtirol – Bären & Öl 2024" "-vorn mit Strich" "Annas \"beste\" Bilder" "it's \$(echo x) \`y\`; z")
for name in "${names[@]}"; do
    mkdir -p "$work/$name"
    # From the folder above it, by its relative name, as a user in that folder types it.
    got=$(cd "$work" && make --no-print-directory -f "$source/Makefile" start DIR="$name" VIEWER=pwd 2>&1) || true
    if [ "$got" != "$work/$name" ]; then
        echo "FEHLER: make start DIR='$name' startete in '$got' statt in '$work/$name'"
        failures=$((failures + 1))
    fi
done
got=$(make --no-print-directory -C "$source" start VIEWER=pwd 2>&1) || true
if [ "$got" != "$source/samples" ]; then
    echo "FEHLER: make start ohne DIR startete in '$got' statt in den Beispielbildern $source/samples"
    failures=$((failures + 1))
fi
pictures=$(find "$source/samples" -maxdepth 1 -name '*.jpg' | wc -l)
if [ "$pictures" -lt 5 ]; then
    echo "FEHLER: $source/samples hat nur $pictures Bilder"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "make start: ${#names[@]} Ordnernamen und die Beispielbilder richtig"
