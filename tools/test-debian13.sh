#!/usr/bin/env bash
# The project on Debian 13 (trixie) from this machine: a trixie root made with mmdebstrap and kept
# in WORK/root between runs (made anew when missing, older than a week or made by another recipe),
# the source tree copied into it, and there make deps with this Debian's package names, the
# build with warnings as errors and the tests (CTEST_FLAGS leaves some out), then the checks
# named in STEPS.
# Usage: test-debian13.sh WORK [STEPS...]; steps: test, format (clang-format of trixie),
# package (make package-check: lintian, the validators, the .deb installed and started under Xvfb)
# Environment: JOBS (3), CTEST_FLAGS, DEBIAN13_MIRROR (http://deb.debian.org/debian)
# Needs root (chroot, mounts); each run enters the root in a mount and process namespace of its
# own, so its mounts and processes end with it, also when it fails or is killed.
set -euo pipefail
[ $# -ge 1 ] || { echo "Aufruf: test-debian13.sh ARBEITSORDNER [test] [format] [package]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "FEHLER: make test-debian13 braucht root (chroot und mount)" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
work=$(realpath "$1")
shift
steps=("$@")
[ "${#steps[@]}" -gt 0 ] || steps=(test format package)
for name in "${steps[@]}"; do
    case $name in
    test | format | package) ;;
    *) echo "FEHLER: unbekannter Schritt $name (test, format, package)" >&2; exit 2 ;;
    esac
done
root="$work/root"
mirror=${DEBIAN13_MIRROR:-http://deb.debian.org/debian}
jobs=${JOBS:-3}

# What the root is made of; a root made otherwise is made anew.
recipe="trixie buildd $mirror make,ca-certificates 1"
stamp="$work/root.recipe"

elapsed() { echo "$(($(date +%s) - $1)) s"; }

# Runs a command in the root as root, with /proc, /dev and /sys, in a mount and process namespace
# that ends with it: its mounts are never seen outside, and they and every process in the root go
# when the command ends. unshare ignores SIGINT and SIGTERM while it waits, so this script, when
# stopped, kills it outright; --kill-child then takes the namespace with it.
in_root_pid=
trap '[ -z "$in_root_pid" ] || kill -KILL "$in_root_pid" 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
in_root() {
    local status=0
    # shellcheck disable=SC2016 # expanded by the shell inside the namespace
    unshare --mount --pid --fork --kill-child --propagation private -- \
        bash -euo pipefail -c '
            root=$1
            shift
            mount --rbind /dev "$root/dev"
            mount -t proc proc "$root/proc"
            mount --rbind /sys "$root/sys"
            mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
            cp /etc/resolv.conf "$root/etc/resolv.conf"
            exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
                HOME=/root TERM=dumb "$@"
        ' in-root "$root" "$@" &
    in_root_pid=$!
    wait "$in_root_pid" || status=$?
    in_root_pid=
    return "$status"
}

# 1. The root.
made=$(date +%s)
if [ ! -x "$root/usr/bin/make" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$recipe" ] \
    || [ -n "$(find "$stamp" -mtime +7 2>/dev/null)" ]; then
    echo "Debian-13-Wurzel wird angelegt: $root (mmdebstrap, $mirror)"
    rm -rf "$root" "$stamp"
    mmdebstrap --quiet --variant=buildd --include=make,ca-certificates trixie "$root" "$mirror"
    echo "$recipe" >"$stamp"
    echo "Debian-13-Wurzel angelegt: $(elapsed "$made")"
else
    echo "Debian-13-Wurzel vorhanden: $root ($(date -r "$stamp" '+%F %R'))"
fi

# 2. The source tree as the checkout has it (what git knows or would add), copied anew with its
# times, so that the build folder in the root builds only what changed.
rm -rf "$root/src"
mkdir -p "$root/src" "$root/build"
(cd "$top" && git ls-files -z --cached --others --exclude-standard \
    | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done \
    | tar --null -T - -cf -) | tar -xf - -C "$root/src"

step=$(date +%s)
in_root make -C /src deps
echo "Debian 13: make deps $(elapsed "$step")"

make_args=(-C /src BUILD_DIR=/build/build DEB_DIR=/build/deb JOBS="$jobs" LUMOSKOP_DEPS_CHECKED=1
    CMAKE_FLAGS=-DLUMOSKOP_WERROR=ON)
failed=()
for name in "${steps[@]}"; do
    step=$(date +%s)
    status=0
    case $name in
    test) in_root make "${make_args[@]}" test CTEST_FLAGS="${CTEST_FLAGS-}" || status=$? ;;
    format) in_root make "${make_args[@]}" format-check || status=$? ;;
    package) in_root make "${make_args[@]}" package-check || status=$? ;;
    esac
    if [ "$status" -eq 0 ]; then
        echo "Debian 13: $name bestanden, $(elapsed "$step")"
    else
        echo "Debian 13: $name FEHLGESCHLAGEN (Status $status), $(elapsed "$step")"
        failed+=("$name")
    fi
done
if [ "${#failed[@]}" -gt 0 ]; then
    echo "FEHLER: auf Debian 13 fehlgeschlagen: ${failed[*]} (alles in $(elapsed "$made"))" >&2
    exit 1
fi
echo "Debian 13: alles bestanden in $(elapsed "$made")"
