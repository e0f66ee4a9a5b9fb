#!/usr/bin/env python3
"""The docs check on a small tree: a true document, and each way one drifts."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # no compiled Python beside the scripts
sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_docs  # noqa: E402

TREE = {
    "features/all.cpp": "make_unique<AnswersFeature>();\nmake_unique<MicFeature>();\n",
    "features/answers/answers.hpp": "class AnswersFeature : public Feature {};\n",
    "features/mic/mic.hpp": "class MicFeature : public Feature {};\n",
    "features/shared/answers.hpp": "class Answers {};\n",
    "video/mirror.hpp": "inline std::atomic<bool> window_open{false};\n",
}

DOC = """| feature | what it is |
|---|---|
| `answers` | a |
| `mic` | b |

The process-wide atomics are the mirror's (`video/mirror.hpp`).

See `features/all.cpp`.
"""


def problems(doc, extra=None):
    with tempfile.TemporaryDirectory() as d:
        src = Path(d)
        for name, text in {**TREE, **(extra or {})}.items():
            p = src / name
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_text(text)
        return check_docs.problems(doc, src, [src])


class DocsCheck(unittest.TestCase):
    def test_a_true_document_passes(self):
        self.assertEqual(problems(DOC), [])

    def test_each_drift_is_named(self):
        cases = [
            ("a feature folder without its row", DOC, {"features/deck/deck.hpp": "class DeckFeature : public Feature {};"},
             "features/deck has no row"),
            ("a row without its folder", DOC.replace("| `mic` | b |", "| `mic` | b |\n| `gone` | c |"), None,
             "`gone`, which is no folder"),
            ("rows out of the start order", DOC.replace("| `answers` | a |\n| `mic` | b |", "| `mic` | b |\n| `answers` | a |"),
             None, "not in the start order"),
            ("an unnamed header with an atomic", DOC, {"base/appstate.hpp": "inline std::atomic<int> n{0};\n"},
             "base/appstate.hpp declares"),
            ("a named header without one", DOC.replace("(`video/mirror.hpp`)", "(`video/mirror.hpp`, `link/link.hpp`)"),
             None, "names link/link.hpp"),
            ("a named file that went", DOC.replace("features/all.cpp`.", "features/all.cpp`, `core/sealed.cpp`."),
             None, "`core/sealed.cpp` is named but not there"),
        ]
        for what, doc, extra, said in cases:
            with self.subTest(what):
                found = problems(doc, extra)
                self.assertTrue(any(said in p for p in found), found)


if __name__ == "__main__":
    unittest.main()
