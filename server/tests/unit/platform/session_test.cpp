#include "platform/session.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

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
constexpr const char* kFakeLogind = R"(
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

std::string run_out(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

}  // namespace

TEST(PlatformSession, LockedHintComesFromLogindAndUnlockedWithoutIt) {
    torvi::test::TempHome home;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (home.root() / "none").string()).c_str(), 1);
    torvi::platform::detail::reset_session_bus();
    EXPECT_FALSE(torvi::platform::session_locked());

    const std::string started = run_out("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    const auto nl = started.find('\n');
    if (nl == std::string::npos) GTEST_SKIP() << "dbus-daemon could not start a private bus";
    const std::string address = started.substr(0, nl);
    const int bus_pid = std::atoi(started.c_str() + nl + 1);
    const fs::path script = home.root() / "logind.py", ready = home.root() / "ready";
    torvi::test::write_file(script, kFakeLogind);
    const std::string fake_pid = run_out("/usr/bin/python3 " + script.string() + " '" + address + "' " +
                                         ready.string() + " >/dev/null 2>&1 & echo $!");
    for (int i = 0; i < 200 && !fs::exists(ready); ++i) std::this_thread::sleep_for(50ms);
    const bool up = fs::exists(ready);
    if (up) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        torvi::platform::detail::reset_session_bus();
        EXPECT_TRUE(torvi::platform::session_locked());
    }
    ::kill(std::atoi(fake_pid.c_str()), SIGTERM);
    if (bus_pid > 0) ::kill(bus_pid, SIGTERM);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    torvi::platform::detail::reset_session_bus();
    if (!up) GTEST_SKIP() << "the fake logind (python3-dbus) did not start";
}
