#!/usr/bin/env python3
"""Writes the QML type the fake root of the widget tests stands on.

Usage: root_properties.py WINDOW_FIELDS_HPP ROOT_HPP OUT_DIR

Every plain and list property of the window's root, with its start value,
read from the X-macro rows that declare them: TORVI_WINDOW_FIELDS and
TORVI_WINDOW_VALUES (ui/window_fields.hpp), TORVI_ROOT_PROPERTIES and
TORVI_ROOT_LISTS (ui/root.hpp). OUT_DIR/TorviFake holds the module: its qmldir
and RootProperties.qml.
"""
import re
import sys
from pathlib import Path

QML_TYPE = {
    "bool": "bool",
    "int": "int",
    "double": "real",
    "qint64": "real",  # a JavaScript number, as the root's 64-bit integers reach QML
    "text": "string",
    "tr_text": "string",
    "QString": "string",
}

ROW = re.compile(r'\b[XK]\(\s*(\w+)\s*,\s*(\w+)\s*,\s*("(?:[^"\\]|\\.)*"|QString\(\)|[-\w.]+)')
LIST_ROW = re.compile(r"\bX\(\s*(\w+)\s*\)")


def macro_body(text: str, name: str) -> str:
    """The continued lines of `#define name(...)`, without the define itself."""
    m = re.search(r"^#define " + name + r"\([^)]*\)(.*?)(?<!\\)$", text, re.M | re.S)
    if not m:
        sys.exit(f"root_properties.py: no #define {name}")
    return m.group(1)


def rows(text: str, name: str):
    found = ROW.findall(macro_body(text, name))
    if not found:
        sys.exit(f"root_properties.py: no rows in {name}")
    for kind, prop, start in found:
        if kind not in QML_TYPE:
            sys.exit(f"root_properties.py: {name}: {prop} has the unknown kind {kind}")
        yield QML_TYPE[kind], prop, '""' if start == "QString()" else start


def main(fields_hpp: str, root_hpp: str, out_dir: str) -> None:
    fields = Path(fields_hpp).read_text(encoding="utf-8")
    root = Path(root_hpp).read_text(encoding="utf-8")
    props = [*rows(root, "TORVI_ROOT_PROPERTIES"), *rows(fields, "TORVI_WINDOW_FIELDS"),
             *rows(fields, "TORVI_WINDOW_VALUES")]
    lists = LIST_ROW.findall(macro_body(root, "TORVI_ROOT_LISTS"))
    if not lists:
        sys.exit("root_properties.py: no rows in TORVI_ROOT_LISTS")

    lines = ["// Written by root_properties.py from ui/window_fields.hpp and ui/root.hpp.",
             "import QtQml", "", "QtObject {"]
    lines += [f"    property {t} {n}: {v}" for t, n, v in props]
    lines += [f"    property var {n}: []" for n in lists]
    lines.append("}")

    module = Path(out_dir) / "TorviFake"
    module.mkdir(parents=True, exist_ok=True)
    write_if_changed(module / "RootProperties.qml", "\n".join(lines) + "\n")
    write_if_changed(module / "qmldir", "module TorviFake\nRootProperties 1.0 RootProperties.qml\n")


def write_if_changed(path: Path, text: str) -> None:
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
