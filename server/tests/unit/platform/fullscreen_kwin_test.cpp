// On KDE's Wayland session the full-screen answer comes from a script the
// program loads into KWin; here a fake KWin on a private bus loads it and,
// told by the test, calls back as the script would.
#include "platform/screen_activity.hpp"
#include "support/eventually.hpp"
#include "support/fake_bus.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using torvi::test::ScopedEnv;
using torvi::testing::eventually;

namespace {

// KWin's scripting service. It records what it is asked, copies the script,
// and names the loaded script as KWin 6 does ("new", /Scripting/Script7), as
// KWin 5 does ("old", /7), or refuses it ("refuse"). Once run, it
// tells the front window given at start, as the script does on its first
// line; Tell(front, from_other) then tells what the test says, from KWin's own
// connection or from another client's.
const std::string fake_kwin = R"py(
import sys, re, shutil, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
other = dbus.bus.BusConnection(sys.argv[1])
record, style, initial = sys.argv[3], sys.argv[4], sys.argv[5]
name = dbus.service.BusName('org.kde.KWin', bus)
target = {}
def log(line):
    with open(record, 'a') as f:
        f.write(line + '\n')
def tell(conn, front, reply=None, error=None):
    obj = conn.get_object(target['service'], target['path'], introspect=False)
    method = obj.get_dbus_method(target['method'], target['interface'])
    if reply:
        method(front, reply_handler=reply, error_handler=error)
    else:
        method(front)
class Script(dbus.service.Object):
    @dbus.service.method('org.kde.kwin.Script', in_signature='', out_signature='')
    def run(self):
        log('run')
        # KWin runs the script after this answer; its first call comes then.
        GLib.idle_add(lambda: tell(bus, initial, lambda *a: None, lambda e: log('error ' + str(e))) and False)
class Scripting(dbus.service.Object):
    @dbus.service.method('org.kde.kwin.Scripting', in_signature='ss', out_signature='i')
    def loadScript(self, path, plugin):
        text = open(path).read()
        shutil.copy(path, record + '.script')
        m = re.search(r'callDBus\("([^"]+)", "([^"]+)", "([^"]+)", "([^"]+)"', text)
        target.update(service=m.group(1), path=m.group(2), interface=m.group(3), method=m.group(4))
        log('load ' + plugin)
        if style == 'refuse':
            return -1
        Script(bus, '/Scripting/Script7' if style == 'new' else '/7')
        return 7
    @dbus.service.method('org.kde.kwin.Scripting', in_signature='s', out_signature='b')
    def unloadScript(self, plugin):
        log('unload ' + plugin)
        return True
class Test(dbus.service.Object):
    @dbus.service.method('org.torvi.test.FakeKWin', in_signature='sb', out_signature='')
    def Tell(self, front, from_other):
        tell(other if from_other else bus, front)
Scripting(bus, '/Scripting')
Test(bus, '/Test')
open(sys.argv[2], 'w').write('ready')
GLib.MainLoop().run()
)py";

class KWinFullScreen : public ::testing::Test {
protected:
    // The session as KDE's Wayland one, with no X display to fall back to.
    ScopedEnv desktop_{"XDG_CURRENT_DESKTOP", "KDE"}, type_{"XDG_SESSION_TYPE", "wayland"},
        display_{"DISPLAY", std::nullopt};
    torvi::test::TempHome home_;
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", home_.root().string()};
    fs::path record_ = home_.root() / "kwin.txt";
    std::atomic<int> told_{0};

    std::unique_ptr<torvi::platform::FullscreenWatch> watch() {
        return torvi::platform::watch_fullscreen([this] { ++told_; });
    }
    std::string record() const { return fs::exists(record_) ? torvi::test::read_file(record_) : ""; }
    void tell(const torvi::test::FakeBusService& kwin, const std::string& front, bool from_other = false) {
        torvi::test::run_out("dbus-send --bus='" + kwin.address() +
                             "' --print-reply --dest=org.kde.KWin /Test org.torvi.test.FakeKWin.Tell string:'" + front +
                             "' boolean:" + (from_other ? "true" : "false"));
    }
};

TEST_F(KWinFullScreen, TheAnswerFollowsWhatKWinTells) {
    torvi::test::FakeBusService kwin(home_.root(), fake_kwin, {record_.string(), "new", ""});
    TORVI_NEED(kwin);
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", kwin.address());
    auto w = watch();
    ASSERT_TRUE(eventually([&] { return record().find("run") != std::string::npos; })) << record();
    EXPECT_FALSE(torvi::platform::fullscreen_sees_only_x_windows());
    EXPECT_FALSE(torvi::platform::fullscreen_window_process());

    struct Step {
        const char* what;
        std::string front;
        bool from_other;
        std::optional<std::uint32_t> answer;
    };
    const Step steps[] = {
        {"the front window goes full screen", "4321", false, 4321},
        {"another full-screen window activated", "555", false, 555},
        {"a window that does not say its process", "0", false, 0},
        {"another client's call is not KWin's", "999", true, 0},
        {"a call that is no answer", "12ab", false, 0},
        {"full screen off", "", false, std::nullopt},
        {"on again", "4321", false, 4321},
        {"a window that is not full screen activated", "", false, std::nullopt},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const auto before = torvi::platform::fullscreen_window_process();
        const int seen = told_.load();
        tell(kwin, s.front, s.from_other);
        EXPECT_EQ(torvi::platform::fullscreen_window_process(), s.answer);
        // Told once for each answer that differs, and only then.
        if (before != s.answer) {
            EXPECT_TRUE(eventually([&] { return told_.load() > seen; }));
        } else {
            EXPECT_EQ(told_.load(), seen);
        }
    }

    w.reset();
    const auto lines = record();
    EXPECT_NE(lines.find("unload torvi-fullscreen-"), std::string::npos) << lines;
    // The script's file is the program's to remove once KWin has let it go.
    for (const auto& e : fs::directory_iterator(home_.root()))
        EXPECT_NE(e.path().extension(), ".js") << e.path() << " stayed";
}

}  // namespace

namespace {

// Where KWin cannot tell, the X watch stands in and the blind spot is said;
// a session that is not KDE's on Wayland does not ask KWin at all.
TEST_F(KWinFullScreen, WithoutKWinsScriptTheXWatchStands) {
    struct Case {
        const char* what;
        const char* desktop;
        bool kwin_up;
        const char* style;
        const char* asked;  // what the fake KWin records
    };
    const Case cases[] = {
        {"KWin refuses the script", "KDE", true, "refuse", "load "},
        {"KWin not on the bus", "KDE", false, "new", ""},
        {"not KDE", "GNOME", true, "new", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dir = home_.root() / ("bus" + std::to_string(n++));
        fs::create_directories(dir);
        record_ = dir / "kwin.txt";
        ScopedEnv desktop("XDG_CURRENT_DESKTOP", c.desktop);
        torvi::test::FakeBusService kwin(dir, fake_kwin, {record_.string(), c.style, "4321"}, c.kwin_up);
        TORVI_NEED(kwin);
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", kwin.address());
        const int seen = told_.load();
        auto w = watch();
        if (std::string(c.desktop) == "KDE") {
            EXPECT_TRUE(eventually([&] { return told_.load() > seen; })) << "the fall back is told";
        }
        EXPECT_TRUE(torvi::platform::fullscreen_sees_only_x_windows());
        EXPECT_FALSE(torvi::platform::fullscreen_window_process());
        w.reset();
        if (*c.asked) {
            EXPECT_EQ(record().substr(0, std::string(c.asked).size()), c.asked) << record();
        } else {
            EXPECT_EQ(record(), "");
        }
        EXPECT_EQ(record().find("run"), std::string::npos);
    }
}

// KWin 5 names a loaded script by its number alone; a KWin that ends takes
// the answer with it, and one that comes back gets the script again.
TEST_F(KWinFullScreen, KWin5sScriptNameAndAKWinThatRestarts) {
    torvi::test::FakeBusService kwin(home_.root(), fake_kwin, {record_.string(), "old", "4321"});
    TORVI_NEED(kwin);
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", kwin.address());
    auto w = watch();
    ASSERT_TRUE(eventually([&] { return torvi::platform::fullscreen_window_process() == 4321u; })) << record();

    kwin.stop_service();
    EXPECT_TRUE(eventually([&] { return !torvi::platform::fullscreen_window_process(); }));
    EXPECT_FALSE(torvi::platform::fullscreen_sees_only_x_windows());

    ASSERT_TRUE(kwin.start_service({record_.string(), "new", "777"}));
    EXPECT_TRUE(eventually([&] { return torvi::platform::fullscreen_window_process() == 777u; })) << record();
    tell(kwin, "");
    EXPECT_FALSE(torvi::platform::fullscreen_window_process());
}

}  // namespace
