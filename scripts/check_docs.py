#!/usr/bin/env python3
"""Fails when docs/ARCHITECTURE.md no longer says what the tree holds.

It checks what drifts unseen: the features table against the folders of
server/src/features and the start order of features/all.cpp, the list of
headers with process-wide atomics against the headers that declare one, and
that every source file the document names is there.
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SRC = ROOT / "server" / "src"
# Where a path the document names is looked for, most specific first.
PATH_ROOTS = [SRC, ROOT, ROOT / "server", ROOT / "server" / "tests", SRC / "app"]
NOT_A_FEATURE = {"shared"}

FEATURE_ROW = re.compile(r"^\| `(\w+)` \|")
MADE = re.compile(r"make_unique<(\w+)>")
FEATURE_CLASS = re.compile(r"class (\w+) : public Feature\b")
PROCESS_ATOMIC = re.compile(r"^\s*(?:inline|extern) (?:const )?std::atomic", re.M)
NAMED_FILE = re.compile(r"`([\w./-]+/[\w.-]+\.(?:hpp|cpp|py|qml|md|sh))`")


def features_table(doc: str):
    """The first column of the table that follows the heading row "| feature |"."""
    lines = doc.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("| feature |"))
    rows = []
    for line in lines[start + 2:]:
        m = FEATURE_ROW.match(line)
        if not m:
            break
        rows.append(m.group(1))
    return rows


def start_order(src: Path):
    """The feature folders in the order features/all.cpp makes them."""
    folder_of = {}
    for hpp in (src / "features").glob("*/*.hpp"):
        for cls in FEATURE_CLASS.findall(hpp.read_text()):
            folder_of[cls] = hpp.parent.name
    made = MADE.findall((src / "features" / "all.cpp").read_text())
    return [folder_of.get(cls, f"<{cls} in no feature folder>") for cls in made]


def atomics_paragraph(doc: str):
    start = doc.index("The process-wide atomics")
    end = doc.index("\n\n", start)
    return set(re.findall(r"`(\w+/\w+\.hpp)`", doc[start:end]))


def headers_with_atomics(src: Path):
    return {h.relative_to(src).as_posix() for h in src.rglob("*.hpp") if PROCESS_ATOMIC.search(h.read_text())}


def problems(doc: str, src: Path, path_roots):
    out = []
    folders = sorted(p.name for p in (src / "features").iterdir() if p.is_dir() and p.name not in NOT_A_FEATURE)
    table = features_table(doc)
    for name in sorted(set(folders) - set(table)):
        out.append(f"features/{name} has no row in the features table")
    for name in sorted(set(table) - set(folders)):
        out.append(f"the features table has `{name}`, which is no folder of features/")
    order = start_order(src)
    if not out and table != order:
        out.append("the features table is not in the start order of features/all.cpp: " + ", ".join(order))

    said, declared = atomics_paragraph(doc), headers_with_atomics(src)
    for h in sorted(declared - said):
        out.append(f"{h} declares a process-wide atomic the threads section does not name")
    for h in sorted(said - declared):
        out.append(f"the threads section names {h}, which declares no process-wide atomic")

    for path in sorted(set(NAMED_FILE.findall(doc))):
        if not any((r / path).exists() for r in path_roots):
            out.append(f"`{path}` is named but not there")
    return out


def main() -> int:
    doc = (ROOT / "docs" / "ARCHITECTURE.md").read_text()
    found = problems(doc, SRC, PATH_ROOTS)
    for p in found:
        print(f"docs/ARCHITECTURE.md: {p}")
    if found:
        return 1
    print("docs: ARCHITECTURE.md matches the tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
