#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are not installed yet, with apt-get
# (as root or through sudo). A name may list alternatives, "a|b": the first that is installed
# counts; else the first that this Debian's package sources offer is installed. So one list serves
# Debian 12 and 13, whose versioned package names differ. A package that no source offers ends the
# run with its name, before anything is installed.
# Usage: install-deps.sh PACKAGE|ALTERNATIVE... ...
set -euo pipefail

installed() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}
# Whether apt knows a version of the package that it can install.
offered() {
    local candidate
    candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    [ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}

missing=()
for entry in "$@"; do
    IFS='|' read -r -a choices <<<"$entry"
    found=
    for package in "${choices[@]}"; do
        if installed "$package"; then
            found=1
            break
        fi
    done
    [ -n "$found" ] || missing+=("$entry")
done
[ "${#missing[@]}" -gt 0 ] || exit 0

# shellcheck source=/dev/null # the running system's
release=$(. /etc/os-release && echo "${PRETTY_NAME:-Debian}")
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq

wanted=()
unknown=()
for entry in "${missing[@]}"; do
    IFS='|' read -r -a choices <<<"$entry"
    chosen=
    for package in "${choices[@]}"; do
        if offered "$package"; then
            chosen=$package
            break
        fi
    done
    if [ -n "$chosen" ]; then
        wanted+=("$chosen")
    else
        unknown+=("${entry//|/ oder }")
    fi
done
if [ "${#unknown[@]}" -gt 0 ]; then
    for entry in "${unknown[@]}"; do
        echo "FEHLER: Paket nicht gefunden in den Paketquellen von $release: $entry" >&2
    done
    echo "Nichts installiert. Die Paketlisten stehen im Makefile (RUN_PACKAGES, DEB_PACKAGES, TEST_PACKAGES)." >&2
    exit 1
fi
echo "Installiere fehlende Pakete: ${wanted[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${wanted[@]}"
