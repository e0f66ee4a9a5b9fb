// Starting the program again on GNOME brings its window over the native
// window the user is working in, instead of the Shell's notice that the
// window is ready.
#include "e2e/harness.hpp"
#include "need.hpp"
#include "on_desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace torvi::e2e {
namespace {

TEST(GnomeRaise, ASecondStartBringsTheWindowOverTheNativeWindowInUse) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    install_launcher(std::getenv("XDG_DATA_HOME"));
    Sandbox box;
    on_desktop(box, gnome);
    install_launcher(box.root() / "data");
    Server first(box);
    ASSERT_TRUE(first.wait_ready()) << box.read_log();
    ASSERT_TRUE(program_in_front()) << "the program's window did not come up";

    // A native window in front, and the user's click and key in it: the
    // focus guard then dates the user's last input after anything the
    // program's window saw.
    const fs::path window_log = gnome.dir() / "raise-window.jsonl";
    testx::KitTool window(gnome, "event-window", {window_log.string()});
    ASSERT_TRUE(window.running());
    ASSERT_TRUE(file_has_line(window_log, "\"value\": true", 60s)) << "the other program has no focus";
    ASSERT_TRUE(gnome.input({"abs 640 400", "click", "key a"}));
    ASSERT_TRUE(file_has_line(window_log, "\"name\": \"a\"", 60s)) << "the key did not reach the other program; what it saw:\n"
                                                              << read_file(window_log);

    // As from a terminal: no activation token comes with it.
    const auto before = box.read_log().size();
    box.unset_env("DESKTOP_STARTUP_ID");
    box.unset_env("XDG_ACTIVATION_TOKEN");
    const auto second = box.run({});
    EXPECT_EQ(second.exit_code, 0);
    ASSERT_TRUE(first.wait_for_log("[UI] outra instância pediu a janela", 60s, before)) << box.read_log();
    std::string out;
    EXPECT_EQ(gnome.run_tool("shell-notice", {"focus", "Torvi Server", "--timeout", "30"}, &out), 0) << out;
    EXPECT_TRUE(file_has_line(window_log, "\"value\": false", 30s)) << "the other program kept the focus";
}

}  // namespace
}  // namespace torvi::e2e
