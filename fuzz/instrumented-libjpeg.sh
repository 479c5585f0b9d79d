#!/bin/bash
# fuzz/instrumented-libjpeg.sh OUTDIR
# Builds the libjpeg-turbo that Debian ships (the source of the installed libjpeg62-turbo-dev,
# with Debian's patches) as a static library with the libjpeg 6.2 API, compiled by clang with
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage, so the fuzz target sees
# faults inside the decoder and is guided by its branches. The SIMD code is assembly that no
# sanitizer sees, so it is left out (WITH_SIMD=0) and the C paths run instead.
# Source in OUTDIR/src, build in OUTDIR/build, result in OUTDIR/prefix. Does nothing when the
# library is already there.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "Aufruf: $0 ZIELORDNER" >&2
    exit 2
fi
mkdir -p "$1"
OUTDIR=$(cd "$1" && pwd)
PREFIX=$OUTDIR/prefix

if [ -f "$PREFIX/lib/libjpeg.a" ] && [ -f "$PREFIX/include/jpeglib.h" ]; then
    echo "Instrumentierte libjpeg-turbo liegt schon in $PREFIX."
    exit 0
fi

SUDO=
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
fi

# The version of the installed decoder, e.g. 1:2.1.5-2; its upstream part must be 2.1.5.
VERSION=$(dpkg-query -W -f='${Version}' libjpeg62-turbo-dev 2>/dev/null || true)
if [ -z "$VERSION" ]; then
    echo "libjpeg62-turbo-dev ist nicht installiert (make deps)." >&2
    exit 1
fi
UPSTREAM=${VERSION#*:}
UPSTREAM=${UPSTREAM%-*}
if [ "$UPSTREAM" != "2.1.5" ]; then
    echo "Installiert ist libjpeg-turbo $VERSION, erwartet wird 2.1.5." >&2
    exit 1
fi

# apt-get source needs the archive's source lines; they are added only where missing.
has_source_lines() {
    grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
        grep -qsE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}
if ! has_source_lines; then
    echo "Trage die Quellpaket-Zeilen (deb-src) des Debian-Archivs ein."
    if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
        for f in /etc/apt/sources.list.d/*.sources; do
            $SUDO sed -i -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$f"
        done
    fi
    if ! has_source_lines && [ -f /etc/apt/sources.list ]; then
        grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | sed -E 's/^([[:space:]]*)deb /\1deb-src /' |
            $SUDO tee -a /etc/apt/sources.list >/dev/null
    fi
    if ! has_source_lines; then
        echo "Keine Paketquellen gefunden, in die deb-src eingetragen werden könnte." >&2
        exit 1
    fi
fi

SRC=$OUTDIR/src
mkdir -p "$SRC"
TREE=$(find "$SRC" -maxdepth 1 -type d -name "libjpeg-turbo-$UPSTREAM" | head -n 1)
if [ -z "$TREE" ]; then
    $SUDO apt-get update -qq
    (cd "$SRC" && apt-get source -qq "libjpeg-turbo=$VERSION")
    TREE=$SRC/libjpeg-turbo-$UPSTREAM
fi
if [ ! -f "$TREE/CMakeLists.txt" ]; then
    echo "Das Quellpaket libjpeg-turbo $VERSION wurde nicht entpackt ($TREE)." >&2
    exit 1
fi

FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
BUILD=$OUTDIR/build
CC=clang cmake -S "$TREE" -B "$BUILD" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=0 \
    -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF \
    -DWITH_ARITH_DEC=ON -DWITH_ARITH_ENC=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
cmake --install "$BUILD" >/dev/null
echo "Instrumentierte libjpeg-turbo $VERSION in $PREFIX."
