#!/usr/bin/env python3
"""The layer check on small trees: one that keeps the rule, ones that break it."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parent / "check_layers.py"
sys.dont_write_bytecode = True  # no compiled Python beside the scripts
sys.path.insert(0, str(CHECK.parent))
import check_layers  # noqa: E402


def run_on(files):
    with tempfile.TemporaryDirectory() as d:
        for name, text in files.items():
            p = Path(d) / name
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_text(text)
        return subprocess.run([sys.executable, str(CHECK), d], capture_output=True, text=True)


class LayerCheck(unittest.TestCase):
    def check_each(self, cases):
        """Each (source, target, exit code) on a tree of that one include."""
        for source, target, code in cases:
            with self.subTest(source=source, target=target):
                r = run_on({source: f'#include "{target}"\n'})
                self.assertEqual(r.returncode, code, r.stdout)

    def test_downward_includes_pass(self):
        r = run_on({
            "platform/linux/files.cpp": '#include "platform/files.hpp"\n#include <unistd.h>\n',
            "link/session.cpp": '#include "base/log.hpp"\n#include "platform/net.hpp"\n#include <string>\n',
            "core/main.cpp": '#include "desktop/notify.hpp"\n',
        })
        self.assertEqual(r.returncode, 0, r.stdout)

    def test_upward_include_fails(self):
        r = run_on({"link/session.cpp": '#include "core/corestate.hpp"\n'})
        self.assertEqual(r.returncode, 1)
        self.assertIn("link/session.cpp:1: link/ includes core/corestate.hpp", r.stdout)

    def test_sideways_include_outside_the_graph_fails(self):
        r = run_on({"ui/lists.cpp": '#include "desktop/notify.hpp"\n'})
        self.assertEqual(r.returncode, 1)

    def test_one_tier_does_not_see_itself_and_app_is_part_of_ui(self):
        cases = [
            ("desktop/notify.cpp", "ui/lists.hpp", 1),
            ("audio/mic.cpp", "video/video.hpp", 1),
            ("update/diagpc.cpp", "audio/mixer.hpp", 1),
            ("desktop/phonelog.cpp", "update/diagpc.hpp", 0),
            ("app/main_window.hpp", "ui/root.hpp", 0),
            ("ui/root.hpp", "app/pages.hpp", 0),
            ("app/pages/about/about_info.cpp", "update/check.hpp", 0),
            ("app/main_window.hpp", "desktop/notify.hpp", 1),
            ("desktop/notify.cpp", "app/pages.hpp", 1),
            ("core/main.cpp", "app/pages.hpp", 0),
        ]
        for source, target, code in cases:
            with self.subTest(source=source, target=target):
                r = run_on({source: f'#include "{target}"\n'})
                self.assertEqual(r.returncode, code, r.stdout)

    def test_a_feature_sees_only_its_own_folder_and_the_shared_contract(self):
        cases = [
            ("features/deck/deck.cpp", "features/deck/deck.hpp", 0),
            ("features/folders/folders.hpp", "features/folders/folderstats.hpp", 0),
            ("features/deck/deck.cpp", "features/shared/media_control.hpp", 0),
            ("features/deck/deck.cpp", "features/unit.hpp", 0),
            ("features/deck/deck.cpp", "features/desktop_services.hpp", 0),
            ("features/all.cpp", "features/deck/deck.hpp", 0),
            ("features/deck/deck.cpp", "features/media/media.hpp", 1),
            ("features/modes/modes.hpp", "features/mic/mic.hpp", 1),
            # The contract names no feature: only the list of all does.
            ("features/shared/answers.hpp", "features/answers/answers.hpp", 1),
            ("features/unit.cpp", "features/deck/deck.hpp", 1),
            ("features/all.hpp", "features/deck/deck.hpp", 1),
        ]
        self.check_each(cases)

    def test_the_core_sees_the_list_of_all_features_and_their_contract_only(self):
        cases = [
            ("core/corestate.cpp", "features/all.hpp", 0),
            ("core/corestate.hpp", "features/unit.hpp", 0),
            ("core/corestate.hpp", "features/desktop_services.hpp", 0),
            ("core/commands.cpp", "features/shared/answers.hpp", 0),
            ("core/commands.cpp", "features/mic/mic.hpp", 1),
            ("core/startup.cpp", "features/folders/folderstats.hpp", 1),
        ]
        self.check_each(cases)
        r = run_on({"core/snapshot.cpp": '#include "features/battery/battery.hpp"\n'})
        self.assertIn("core/snapshot.cpp:1: core/ includes features/battery/battery.hpp", r.stdout)

    def test_platform_includes_nothing_of_ours(self):
        r = run_on({"platform/linux/session.cpp": '#include "base/utf8.hpp"\n'})
        self.assertEqual(r.returncode, 1)

    def test_system_header_above_platform_fails(self):
        r = run_on({"base/log.cpp": "#include <fcntl.h>\n#include <sys/stat.h>\n"})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.count("system header"), 2)


if __name__ == "__main__":
    unittest.main()
