#include "platform/session.hpp"

#include "support/fake_bus.hpp"
#include "support/fake_logind.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A private bus with a fake logind that answers LockedHint for the
// caller's session.
constexpr const char* logind_script = R"(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
name = dbus.service.BusName('org.freedesktop.login1', bus)
class Session(dbus.service.Object):
    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='ss', out_signature='v')
    def Get(self, iface, prop):
        if iface == 'org.freedesktop.login1.Session' and prop == 'LockedHint':
            return dbus.Boolean(True)
        raise dbus.exceptions.DBusException('no such property')
Session(bus, '/org/freedesktop/login1/session/auto')
open(sys.argv[2], 'w').write('ready')
GLib.MainLoop().run()
)";

}  // namespace

TEST(PlatformSession, LockedHintComesFromLogindAndUnlockedWithoutIt) {
    torvi::test::TempHome home;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (home.root() / "none").string()).c_str(), 1);
    torvi::platform::detail::reset_session_bus();
    EXPECT_FALSE(torvi::platform::session_locked());

    bool up = false, missing = false;
    std::string why;
    {
        torvi::test::FakeBusService fake(home.root(), logind_script, {});
        up = fake.up();
        missing = fake.missing();
        why = fake.why();
        if (up) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", fake.address().c_str(), 1);
            torvi::platform::detail::reset_session_bus();
            EXPECT_TRUE(torvi::platform::session_locked());
        }
    }
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    torvi::platform::detail::reset_session_bus();
    if (!up && missing) GTEST_SKIP() << why;
    if (!up) FAIL() << why;
}

// The core, the deck and each remote-input record ask; logind hears at most
// one question per half second, and a change still shows once the answer is old.
TEST(PlatformSession, LockStateIsAskedAtMostTwiceASecond) {
    torvi::test::TempHome home;
    const auto calls = home.root() / "calls", locked = home.root() / "locked", gets = home.root() / "gets";
    torvi::test::FakeBusService fake(home.root(), torvi::test::fake_logind_script,
                                     {calls.string(), locked.string(), gets.string()});
    TORVI_NEED(fake);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", fake.address().c_str(), 1);
    torvi::platform::detail::reset_session_bus();

    const auto start = std::chrono::steady_clock::now();
    int asked = 0;
    while (std::chrono::steady_clock::now() - start < 1500ms) {
        EXPECT_FALSE(torvi::platform::session_locked());
        ++asked;
    }
    const auto passed = std::chrono::steady_clock::now() - start;
    const std::string log = torvi::test::read_file(gets);
    const auto heard = static_cast<long>(std::count(log.begin(), log.end(), '\n'));
    EXPECT_GE(heard, 1);
    EXPECT_LE(heard, passed / 500ms + 1) << asked << " questions";

    torvi::test::write_file(locked, "");
    bool seen = false;
    for (int i = 0; i < 300 && !seen; ++i) {
        seen = torvi::platform::session_locked();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(seen);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    torvi::platform::detail::reset_session_bus();
}
