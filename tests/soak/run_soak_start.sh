#!/usr/bin/env bash
# The soak's own start where a clone made in a `mktemp -d` folder puts the viewer: under a parent
# of mode 0700, which only its owner may enter. A short run of run_soak.sh (18 s of the random
# user) must pass from there. Skipped (77) where the X server, window manager or X tools are
# missing.
# Usage: run_soak_start.sh PATH/TO/lumoskop PATH/TO/soak_driver PATH/TO/soak_churn
set -euo pipefail
viewer=$(realpath "$1")
driver=$(realpath "$2")
churn=$(realpath "$3")
here=$(dirname "$(realpath "$0")")

for tool in Xvfb openbox xdotool xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "übersprungen: $tool fehlt"
        exit 77
    fi
done

parent=$(mktemp -d)
trap 'rm -rf "$parent"' EXIT
chmod 700 "$parent"
mkdir -p "$parent/lumoskop/build"
cp "$viewer" "$parent/lumoskop/build/lumoskop"

"$here/run_soak.sh" "$parent/lumoskop/build/lumoskop" "$driver" "$churn" 0.3 20261218
