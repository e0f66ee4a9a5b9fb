// The program starts on GNOME on Wayland as a login starts it.
#include "need.hpp"
#include "on_desktop.hpp"

#include <gtest/gtest.h>

namespace torvi::e2e {
namespace {

TEST(GnomeSession, TheProgramStartsOnTheDesktopAsALoginStartsIt) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    Sandbox box;
    on_desktop(box, gnome);
    Server server(box);
    ASSERT_TRUE(server.wait_for_log("[UI] pronto", std::chrono::seconds(60))) << box.read_log();
    EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace torvi::e2e
