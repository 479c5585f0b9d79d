#!/usr/bin/env python3
"""Every file in the folders that hold what others made (real pictures, their screenshots, the
sample pictures) is named by a stanza of debian/copyright of its own, not only by "Files: *",
which claims the project's own work. A README.md there is the project's own text.
Usage: check-copyright.py [REPOSITORY]"""
import fnmatch
import pathlib
import sys

FOLDERS = ["tests/pictures", "fuzz/corpus-real", "docs/screenshots", "samples"]


def stanzas(text):
    """The Files patterns of each paragraph, in order."""
    found = []
    for paragraph in text.split("\n\n"):
        patterns = []
        taking = False
        for line in paragraph.splitlines():
            if line.startswith("Files:"):
                patterns += line[len("Files:"):].split()
                taking = True
            elif taking and line.startswith((" ", "\t")):
                patterns += line.split()
            else:
                taking = False
        if patterns:
            found.append(patterns)
    return found


def governing(patterns_list, path):
    """The patterns of the last stanza that matches path (the last match wins), or None."""
    chosen = None
    for patterns in patterns_list:
        if any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns):
            chosen = patterns
    return chosen


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    patterns_list = stanzas((root / "debian/copyright").read_text(encoding="utf-8"))
    if not patterns_list:
        print("debian/copyright: keine Files-Zeilen gefunden")
        return 1
    uncovered = []
    checked = 0
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if not path.is_file() or path.name == "README.md":
                continue
            relative = path.relative_to(root).as_posix()
            checked += 1
            patterns = governing(patterns_list, relative)
            if patterns is None or patterns == ["*"]:
                uncovered.append(relative)
    for path in uncovered:
        print(f"debian/copyright: {path} fällt nur unter »Files: *« (das eigene Werk des Projekts); "
              "es braucht einen eigenen Abschnitt mit Herkunft und Lizenz")
    if uncovered:
        return 1
    print(f"debian/copyright: alle {checked} Dateien fremder Herkunft haben ihren Abschnitt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
