#!/usr/bin/env bash
# Builds the Debian package from debian/ with dpkg-buildpackage in a copy of the source tree (the
# files under version control and the new ones not ignored), so that neither the checkout nor its
# parent folder gets build products, and copies the .deb into DEST_DIR.
# Usage: build-deb.sh WORK_DIR DEST_DIR          binary package (dpkg-buildpackage -us -uc -b)
#        build-deb.sh --source WORK_DIR          source package: the upstream tarball (the tree
#                                                without debian/), .dsc and .debian.tar.xz
set -euo pipefail
source_only=
if [ "${1-}" = --source ]; then
    source_only=1
    shift
fi
[ $# -ge 1 ] || { echo "Aufruf: build-deb.sh [--source] ARBEITSORDNER [ZIELORDNER]" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
work=$(realpath "$1")
dest=${2-}

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
upstream=${version%-*}
tree="$work/lumoskop-$upstream"
rm -rf "$tree"
rm -f "$work"/lumoskop_"$upstream"* "$work"/lumoskop-dbgsym_"$upstream"*
mkdir -p "$tree"

# The copy: in a git checkout what git knows or would add, else everything but the build folders.
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard \
        | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done \
        | tar --null -T - -cf -) | tar -xf - -C "$tree"
else
    tar -C "$top" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./obj-*' \
        -cf - . | tar -xf - -C "$tree"
fi

if [ -n "$source_only" ]; then
    # Written the same way each time: sorted names, the changelog's date, no owners.
    date=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Timestamp)
    tar -C "$work" --exclude="lumoskop-$upstream/debian" --sort=name --mtime="@$date" \
        --owner=0 --group=0 --numeric-owner -cf - "lumoskop-$upstream" \
        | xz -9 >"$work/lumoskop_$upstream.orig.tar.xz"
    (cd "$tree" && dpkg-buildpackage -us -uc -S -d) >"$work/source.log" 2>&1 \
        || { tail -n 30 "$work/source.log"; echo "FEHLER: Quellpaket nicht gebaut" >&2; exit 1; }
    ls "$work/lumoskop_$version.dsc"
    exit 0
fi

(cd "$tree" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 \
    || { tail -n 40 "$work/build.log"; echo "FEHLER: Paket nicht gebaut (ganzes Protokoll: $work/build.log)" >&2; exit 1; }
deb=$(ls "$work"/lumoskop_"$version"_*.deb)
if [ -n "$dest" ]; then
    mkdir -p "$dest"
    cp "$deb" "$dest/"
    ls -l "$dest/$(basename "$deb")"
else
    ls -l "$deb"
fi
