#!/usr/bin/env python3
"""Writes the QML type the fake root of the widget tests stands on.

Usage: root_surface.py WINDOW_COMMANDS_HPP WINDOW_FIELDS_HPP ROOT_HPP PAGES_HPP OUT_DIR

Read from the X-macro rows that declare the window's root: every plain and
list property with its start value (TORVI_WINDOW_FIELDS and
TORVI_WINDOW_VALUES in ui/window_fields.hpp, the kept switches of
TORVI_WINDOW_COMMANDS in base/window_commands.hpp, TORVI_ROOT_PROPERTIES and
TORVI_ROOT_LISTS in ui/root.hpp), and every callback as a signal with its
parameters (the commands' rows, TORVI_ROOT_CALLBACKS and TORVI_ROOT_NAV), with
`callback_names` listing them and `nav_pages` the page each sidebar entry
opens (app/pages.hpp). OUT_DIR/TorviFake holds the module: its qmldir and
RootSurface.qml.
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

# A command member's kind (base/window_commands.hpp) as its signal carries it.
PARAM_TYPE = {
    "flag": "bool",
    "index": "int",
    "id": "real",
    "small_id": "int",
    "byte_2": "int",
    "byte_100": "int",
    "byte_255": "int",
    "text": "string",
}

ROW = re.compile(r'\b[XK]\(\s*(\w+)\s*,\s*(\w+)\s*,\s*("(?:[^"\\]|\\.)*"|QString\(\)|[-\w.]+)')
LIST_ROW = re.compile(r"\bX\(\s*(\w+)\s*\)")
COMMENT = re.compile(r"/\*.*?\*/", re.S)


def fail(message: str):
    sys.exit(f"root_surface.py: {message}")


def macro_body(text: str, name: str) -> str:
    """The continued lines of `#define name(...)`, without the define itself
    and its comments."""
    m = re.search(r"^#define " + name + r"\([^)]*\)(.*?)(?<!\\)$", text, re.M | re.S)
    if not m:
        fail(f"no #define {name}")
    return COMMENT.sub(" ", m.group(1)).replace("\\\n", " ")


def calls(body: str, macros: str):
    """Each `M(args)` of the macro letters in `macros`, as (M, [args]), the
    args split at top-level commas."""
    i = 0
    while True:
        m = re.compile(r"\b([" + macros + r"])\(").search(body, i)
        if not m:
            return
        depth, j, args, start = 1, m.end(), [], m.end()
        while depth:
            if j >= len(body):
                fail(f"unclosed row in {body[m.start():m.start() + 40]!r}")
            ch = body[j]
            if ch == "(":
                depth += 1
            elif ch == ")":
                depth -= 1
            elif ch == "," and depth == 1:
                args.append(body[start:j].strip())
                start = j + 1
            j += 1
        args.append(body[start:j - 1].strip())
        yield m.group(1), [a for a in args if a]
        i = j


def params(where: str, members):
    """The QML parameter list of `(kind, name[, start])` tuples."""
    out = []
    for member in members:
        parts = [p.strip() for p in member.strip("()").split(",")]
        if parts[0] not in PARAM_TYPE:
            fail(f"{where}: the kind {parts[0]} has no QML type")
        out.append(f"{PARAM_TYPE[parts[0]]} {parts[1]}")
    return ", ".join(out)


def rows(text: str, name: str):
    found = ROW.findall(macro_body(text, name))
    if not found:
        fail(f"no rows in {name}")
    for kind, prop, start in found:
        if kind not in QML_TYPE:
            fail(f"{name}: {prop} has the unknown kind {kind}")
        yield QML_TYPE[kind], prop, '""' if start == "QString()" else start


def page_values(pages: str):
    """The values of `enum Page { Name = n, ... }`."""
    m = re.search(r"enum Page\s*\{([^}]*)\}", pages)
    if not m:
        fail("no enum Page")
    return {name: int(value) for name, value in re.findall(r"(\w+)\s*=\s*(\d+)", m.group(1))}


def main(commands_hpp: str, fields_hpp: str, root_hpp: str, pages_hpp: str, out_dir: str) -> None:
    commands = Path(commands_hpp).read_text(encoding="utf-8")
    fields = Path(fields_hpp).read_text(encoding="utf-8")
    root = Path(root_hpp).read_text(encoding="utf-8")
    pages = page_values(Path(pages_hpp).read_text(encoding="utf-8"))

    switches, signals = [], []
    for macro, args in calls(macro_body(commands, "TORVI_WINDOW_COMMANDS"), "CSH"):
        if macro == "C":
            signals.append((args[1], params(args[0], args[2:])))
        elif macro == "S":
            switches.append(("bool", args[1], args[2]))
            signals.append((f"set_{args[1]}", "bool on"))
    for _, args in calls(macro_body(root, "TORVI_ROOT_CALLBACKS"), "X"):
        signals.append((args[0], params(args[0], args[1:])))
    nav = []
    for _, args in calls(macro_body(root, "TORVI_ROOT_NAV"), "X"):
        if args[1] not in pages:
            fail(f"{args[0]} opens the unknown page {args[1]}")
        signals.append((args[0], ""))
        nav.append(f"{args[0]}: {pages[args[1]]}")
    if not switches or not signals:
        fail("no commands in TORVI_WINDOW_COMMANDS")

    props = [*rows(root, "TORVI_ROOT_PROPERTIES"), *switches, *rows(fields, "TORVI_WINDOW_FIELDS"),
             *rows(fields, "TORVI_WINDOW_VALUES")]
    lists = LIST_ROW.findall(macro_body(root, "TORVI_ROOT_LISTS"))
    if not lists:
        fail("no rows in TORVI_ROOT_LISTS")

    lines = ["// Written by root_surface.py from base/window_commands.hpp, ui/window_fields.hpp",
             "// and ui/root.hpp.", "import QtQml", "", "QtObject {"]
    lines += [f"    property {t} {n}: {v}" for t, n, v in props]
    lines += [f"    property var {n}: []" for n in lists]
    lines += [f"    signal {n}({p})" for n, p in signals]
    names = ", ".join(f'"{n}"' for n, _ in signals)
    lines.append(f"    readonly property var callback_names: [{names}]")
    lines.append(f"    readonly property var nav_pages: ({{ {', '.join(nav)} }})")
    lines.append("}")

    module = Path(out_dir) / "TorviFake"
    module.mkdir(parents=True, exist_ok=True)
    write_if_changed(module / "RootSurface.qml", "\n".join(lines) + "\n")
    write_if_changed(module / "qmldir", "module TorviFake\nRootSurface 1.0 RootSurface.qml\n")


def write_if_changed(path: Path, text: str) -> None:
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
