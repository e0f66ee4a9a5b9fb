#!/usr/bin/env python3
"""Fails when a source file includes a layer it must not see.

The layers of server/src, bottom to top, and what each may include besides
itself (the same edges as the libraries in server/src/CMakeLists.txt). Layers
of one tier do not see one another: audio, video and update stand side by
side on link, ui and desktop side by side above them. features/, one folder
per feature, stands on both, and core on features/. app/, the window's QML
module, is one layer with ui/, the C++ side of the same window.

Inside features/ a folder is one feature and sees no other's headers; what
features share is the contract: the headers directly in features/ and the
folder features/shared/, which no feature owns. The core sees only that
contract; features/all.cpp, the list of all features, alone names them all.
"""
import re
import sys
from pathlib import Path

MAY_INCLUDE = {
    "platform": set(),
    "base": {"platform"},
    "link": {"base", "platform"},
    "audio": {"link", "base", "platform"},
    "video": {"link", "base", "platform"},
    "update": {"link", "base", "platform"},
    # The About page asks update/ about the program's files.
    "ui": {"update", "link", "base", "platform"},
    "desktop": {"audio", "video", "update", "link", "base", "platform"},
    "features": {"desktop", "ui", "audio", "video", "update", "link", "base", "platform"},
    "core": {"features", "desktop", "ui", "audio", "video", "update", "link", "base", "platform"},
}

# Folders that are part of another's layer.
PART_OF = {"app": "ui"}


def layer_of(folder: str) -> str:
    return PART_OF.get(folder, folder)


SHARED = "shared"  # features/shared/: what the features share, owned by none of them
LIST_OF_ALL = "features/all.cpp"  # the one file that names every feature


def feature_folder(parts):
    """The feature a path of features/ belongs to; None for the contract."""
    if len(parts) > 2 and parts[0] == "features" and parts[1] != SHARED:
        return parts[1]
    return None


def feature_problem(rel: Path, target: str):
    """Why an include of a feature's header is not allowed here, or None."""
    wanted = feature_folder(target.split("/"))
    if wanted is None:
        return None
    parts = rel.parts
    if parts[0] == "core":
        return (f"core/ includes {target}, a feature's header; the core sees the features "
                "only through features/all.hpp and their shared contract")
    if parts[0] != "features" or rel.as_posix() == LIST_OF_ALL:
        return None
    own = feature_folder(parts)
    if own == wanted:
        return None
    who = f"features/{own}" if own else rel.as_posix()
    return (f"{who} includes {target}, another feature's header; "
            "what features share goes in features/shared/ or CoreAccess")

# Operating-system headers belong behind platform/.
SYSTEM_HEADER = re.compile(
    r"^(unistd|fcntl|dirent|poll|pthread|signal|dlfcn|netdb|ifaddrs|termios|time)\.h$"
    r"|^(sys|arpa|netinet|net|linux|X11)/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def problems(src: Path):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h"):
            continue
        rel = path.relative_to(src)
        layer = layer_of(rel.parts[0])
        if layer not in MAY_INCLUDE:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, target = m.groups()
            where = f"{rel}:{number}"
            if quote == '"':
                other = layer_of(target.split("/", 1)[0])
                if other in MAY_INCLUDE and other != layer and other not in MAY_INCLUDE[layer]:
                    found.append(f"{where}: {layer}/ includes {target}, a layer it must not see")
                elif why := feature_problem(rel, target):
                    found.append(f"{where}: {why}")
            elif layer != "platform" and SYSTEM_HEADER.search(target):
                found.append(f"{where}: {layer}/ includes the system header <{target}>; use platform/")
    return found


def main(argv):
    src = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "server" / "src"
    found = problems(src)
    for p in found:
        print(p)
    if found:
        print(f"{len(found)} include(s) break the layers")
        return 1
    print(f"layers: every include of {src} points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
