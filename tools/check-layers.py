#!/usr/bin/env python3
"""The layers as docs/ARCHITECTURE.md draws them, checked on every include of the program's code:
an include that points up or sideways fails, naming the file, the line and what its layer may use.
Usage: check-layers.py [REPOSITORY]"""
import pathlib
import re
import sys

# Each layer and the layers it may include, itself first.
ALLOWED = {
    "platform/system": ["platform/system"],
    "platform/base": ["platform/base", "platform/system"],
    "platform/pictures": ["platform/pictures", "platform/base", "platform/system"],
    "platform/components": ["platform/components", "platform/pictures", "platform/base",
                            "platform/system"],
    "Unit7": ["Unit7", "platform/base", "platform/system"],
    "ImageWin": ["ImageWin", "Unit7", "platform/components", "platform/pictures", "platform/base",
                 "platform/system"],
    "app": ["app", "ImageWin", "Unit7", "platform/components", "platform/pictures",
            "platform/base", "platform/system"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The layer a repository path belongs to (the longest that is a prefix), or None."""
    found = None
    for layer in ALLOWED:
        if path == layer or path.startswith(layer + "/"):
            if found is None or len(layer) > len(found):
                found = layer
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    checked = 0
    for layer in ALLOWED:
        for source in sorted((root / layer).rglob("*")):
            if source.suffix not in (".h", ".cpp") or not source.is_file():
                continue
            checked += 1
            relative = source.relative_to(root).as_posix()
            for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                target_layer = layer_of(target)
                if target_layer is None:
                    continue  # generated headers, Qt's, the system's
                if target_layer not in ALLOWED[layer_of(relative)]:
                    faults.append(f"{relative}:{number}: bindet {target} ein; "
                                  f"{layer_of(relative)} darf nur "
                                  f"{', '.join(ALLOWED[layer_of(relative)])} nutzen")
    if checked == 0:
        print(f"Keine Quelldateien unter {root}", file=sys.stderr)
        return 1
    for fault in faults:
        print(f"Schichtverletzung: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"Schichten eingehalten: {checked} Dateien geprüft")
    return 0


if __name__ == "__main__":
    sys.exit(main())
