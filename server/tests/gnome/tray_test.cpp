// The tray under Qt's Wayland platform on GNOME, which has no tray of its
// own: a StatusNotifier watcher and host that start after the program, as a
// tray extension's would, get its icon and menu.
#include "e2e/status_notifier.hpp"
#include "need.hpp"
#include "on_desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace torvi::e2e {
namespace {

TEST(GnomeTray, UnderQtsWaylandAStatusNotifierHostThatComesLaterGetsTheIcon) {
    if (!installed(sni_watcher))
        GTEST_SKIP() << "status-notifier-watcher (package haskell-status-notifier-item-utils) is missing";
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    Bus tray_bus;  // the tray's bus, the program's session bus
    Sandbox box;
    on_desktop(box, gnome, "wayland");
    box.set_env("DBUS_SESSION_BUS_ADDRESS", tray_bus.address);
    Server server(box, {"--tray"});
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    ASSERT_NE(box.read_log().find("[UI] plataforma Qt: wayland\n"), std::string::npos) << box.read_log();
    ASSERT_NE(box.read_log().find("nenhuma área de notificação"), std::string::npos) << box.read_log();

    const auto watcher = start_sni_watcher(tray_bus.box, tray_bus);
    ASSERT_TRUE(watcher);
    const auto host = start_sni_host(tray_bus.box, tray_bus);
    ASSERT_TRUE(host) << "the host did not register with the watcher";
    std::string item;
    ASSERT_TRUE(Bus::eventually([&] { return !(item = first_sni_item(tray_bus)).empty(); }))
        << "no item registered\n" << box.read_log();
    ASSERT_TRUE(click_sni_menu(tray_bus, item, "Sair")) << sni_menu(tray_bus, item);
    EXPECT_EQ(server.wait_exit(60s), std::optional<int>(0)) << box.read_log();
}

}  // namespace
}  // namespace torvi::e2e
