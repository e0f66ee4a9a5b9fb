// Screenshots on a Wayland session come from the desktop portal, asked for
// without its dialogs, whatever the window runs on; its file does not stay.
#include "platform/image.hpp"
#include "platform/screen.hpp"
#include "support/fake_bus.hpp"
#include "support/fake_portal.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using torvi::platform::ScreenFailure;
using torvi::test::ScopedEnv;

namespace {

// A portal's Screenshot on a private bus. It records how it was asked and
// answers as told: "0" with the uri given, "0-nouri", "1" (cancelled) or "2".
const std::string fake_portal = torvi::test::fake_portal_script(R"(
record, answer, uri = sys.argv[3], sys.argv[4], sys.argv[5]
class Portal(dbus.service.Object):
    @dbus.service.method('org.freedesktop.portal.Screenshot', in_signature='sa{sv}', out_signature='o',
                         sender_keyword='sender')
    def Screenshot(self, parent, options, sender=None):
        with open(record, 'w') as f:
            f.write('parent=%s interactive=%s' % (parent, bool(options.get('interactive', True))))
        req = Request(bus, request_path(sender, options))
        def reply():
            if answer == '0':
                req.Response(dbus.UInt32(0), dbus.Dictionary({'uri': uri}, signature='sv'))
            elif answer == '0-nouri':
                req.Response(dbus.UInt32(0), dbus.Dictionary({}, signature='sv'))
            else:
                req.Response(dbus.UInt32(int(answer)), dbus.Dictionary({}, signature='sv'))
            return False
        GLib.timeout_add(50, reply)
        return dbus.ObjectPath(request_path(sender, options))
Portal(bus, '/org/freedesktop/portal/desktop')
)");

std::string file_uri(const fs::path& p) {
    std::string out = "file://";
    for (const char c : p.string()) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

TEST(ScreenshotPortal, APictureOnAWaylandSessionComesFromThePortalAndItsFileIsRemoved) {
    torvi::test::TempHome home;
    // Two colours, so that nothing above takes it for a screen it was not shown.
    const torvi::platform::RgbaPixels shot{2, 1, {10, 20, 30, 255, 200, 100, 50, 255}};
    const fs::path written = home.root() / "Imagens" / "Captura de tela.png";
    fs::create_directories(written.parent_path());
    ASSERT_TRUE(torvi::platform::write_png(written, shot));
    const fs::path not_a_picture = home.root() / "Imagens" / "notas.png";
    torvi::test::write_file(not_a_picture, "not a picture");

    struct Case {
        const char* name;
        const char* answer;
        std::string uri;
        std::optional<ScreenFailure> failure;  // none: the picture above
    };
    const Case cases[] = {
        {"answered", "0", file_uri(written), std::nullopt},
        {"cancelled", "1", file_uri(written), ScreenFailure::NoAccess},
        {"refused", "2", file_uri(written), ScreenFailure::NoAccess},
        {"no uri", "0-nouri", "", ScreenFailure::NoPicture},
        {"a uri that is not a file", "0", "https://example.org/shot.png", ScreenFailure::NoPicture},
        {"a file that is not there", "0", file_uri(home.root() / "gone.png"), ScreenFailure::NoPicture},
        {"a file that is no picture", "0", file_uri(not_a_picture), ScreenFailure::NoPicture},
    };
    // The window's platform plays no part: this binary has no window at all.
    ScopedEnv type("XDG_SESSION_TYPE", "wayland"), display("WAYLAND_DISPLAY", std::nullopt);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = home.root() / ("bus" + std::to_string(n++));
        fs::create_directories(dir);
        const auto record = dir / "asked.txt";
        torvi::test::FakeBusService portal(dir, fake_portal, {record.string(), c.answer, c.uri});
        TORVI_NEED(portal);
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", portal.address());
        const auto got = torvi::platform::grab_desktop();
        EXPECT_EQ(torvi::test::read_file(record), "parent= interactive=False");
        if (c.failure) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), *c.failure);
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->width, 2u);
        EXPECT_EQ(got->height, 1u);
        EXPECT_EQ(got->rgba, shot.rgba);
        EXPECT_FALSE(fs::exists(written)) << "the portal's file stayed in the user's folder";
        ASSERT_TRUE(torvi::platform::write_png(written, shot));  // for the cases after it
    }
    // What is not a picture the program read is not its to remove.
    EXPECT_TRUE(fs::exists(not_a_picture));
}

// KDE's portal shows no dialog here: its "cancelled" with no Pictures folder
// to save into is told apart; any other cancel is no access.
TEST(ScreenshotPortal, KdesCancelWithoutAPicturesFolderIsToldApart) {
    torvi::test::TempHome home;
    const fs::path pictures = home.root() / "Imagens";
    struct Case {
        const char* desktop;
        bool folder;
        const char* answer;
        ScreenFailure failure;
    };
    const Case cases[] = {
        {"KDE", false, "1", ScreenFailure::NoPicturesFolder},
        {"ubuntu:KDE", false, "1", ScreenFailure::NoPicturesFolder},
        {"KDE", true, "1", ScreenFailure::NoAccess},
        {"KDE", false, "2", ScreenFailure::NoAccess},
        {"GNOME", false, "1", ScreenFailure::NoAccess},
    };
    ScopedEnv type("XDG_SESSION_TYPE", "wayland"), display("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv folder("XDG_PICTURES_DIR", pictures.string());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + (c.folder ? " with" : " without") + " the folder, answer " + c.answer);
        if (c.folder) fs::create_directories(pictures);
        else fs::remove_all(pictures);
        const auto dir = home.root() / ("bus" + std::to_string(n++));
        fs::create_directories(dir);
        torvi::test::FakeBusService portal(dir, fake_portal, {(dir / "asked.txt").string(), c.answer, ""});
        TORVI_NEED(portal);
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", portal.address()), desktop("XDG_CURRENT_DESKTOP", c.desktop);
        const auto got = torvi::platform::grab_desktop();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.failure);
    }
}

// A portal whose dialog is never answered: the request is closed when the
// wait gives up. With "late", the answer was already on its way when Close
// came, as from a user who clicked just then.
const std::string silent_portal = torvi::test::fake_portal_script(R"(
record, answer, uri = sys.argv[3], sys.argv[4], sys.argv[5]
class Asked(Request):
    @dbus.service.method('org.freedesktop.portal.Request')
    def Close(self):
        open(record, 'a').write('closed')
        if answer == 'late':
            self.Response(dbus.UInt32(0), dbus.Dictionary({'uri': uri}, signature='sv'))
class Portal(dbus.service.Object):
    @dbus.service.method('org.freedesktop.portal.Screenshot', in_signature='sa{sv}', out_signature='o',
                         sender_keyword='sender')
    def Screenshot(self, parent, options, sender=None):
        Asked(bus, request_path(sender, options))
        return dbus.ObjectPath(request_path(sender, options))
Portal(bus, '/org/freedesktop/portal/desktop')
)");

TEST(ScreenshotPortal, AnAnswerPastTheWaitClosesTheRequestAndALateFileIsHandedBack) {
    torvi::test::TempHome home;
    const fs::path written = home.root() / "Captura de tela.png";
    torvi::test::write_file(written, "png");
    struct Case {
        const char* answer;
        std::vector<fs::path> late;
    };
    const Case cases[] = {{"never", {}}, {"late", {written}}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto dir = home.root() / ("bus" + std::to_string(n++));
        fs::create_directories(dir);
        const auto record = dir / "closed.txt";
        torvi::test::FakeBusService portal(dir, silent_portal, {record.string(), c.answer, file_uri(written)});
        TORVI_NEED(portal);
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", portal.address());
        std::vector<fs::path> late;
        const auto got = torvi::platform::portal_screenshot(std::chrono::milliseconds(200),
                                                            [&](const fs::path& f) { late.push_back(f); });
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), ScreenFailure::NoAccess);
        EXPECT_EQ(torvi::test::read_file(record), "closed");
        EXPECT_EQ(late, c.late);
    }
}

// No portal on the bus, or no bus at all: no access to the screen.
TEST(ScreenshotPortal, WithoutAPortalThereIsNoAccess) {
    torvi::test::TempHome home;
    ScopedEnv type("XDG_SESSION_TYPE", std::nullopt), display("WAYLAND_DISPLAY", "wayland-9");
    {
        torvi::test::FakeBusService bus_only(home.root(), fake_portal, {}, false);
        TORVI_NEED(bus_only);
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", bus_only.address());
        const auto got = torvi::platform::grab_desktop();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), ScreenFailure::NoAccess);
    }
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
    const auto got = torvi::platform::grab_desktop();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ScreenFailure::NoAccess);
}

}  // namespace
