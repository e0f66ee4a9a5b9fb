#include "platform/toast.hpp"

#include "support/fake_notifications.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace {

std::optional<std::uint32_t> show_and_wait(torvi::platform::Notifier& n, const torvi::platform::Toast& t) {
    auto done = std::make_shared<std::promise<std::optional<std::uint32_t>>>();
    auto f = done->get_future();
    n.show(t, [done](std::optional<std::uint32_t> id) { done->set_value(id); });
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return f.get();
}

}  // namespace

TEST(PlatformToast, NoServiceNoNotifier) {
    torvi::test::TempHome home;
    const std::string old = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.root() / "none").string()).c_str(), 1);
    EXPECT_EQ(torvi::platform::connect_notifier({}), nullptr);
    if (old.empty())
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        setenv("DBUS_SESSION_BUS_ADDRESS", old.c_str(), 1);
}

// What each field of a toast becomes in the Notify call, with and without a
// reply box on the service's side.
TEST(PlatformToast, FieldsBecomeNotifyArgumentsAndHints) {
    for (const bool inline_reply : {true, false}) {
        torvi::test::TempHome home;
        setenv("XDG_DATA_HOME", (home.root() / "data").c_str(), 1);
        // The launcher as the install names it.
        const std::string id(torvi::platform::desktop_entry_id());
        EXPECT_EQ(id, "app.torvi.Server");
        torvi::test::write_file(home.root() / "data" / "applications" / (id + ".desktop"), "[Desktop Entry]\n");
        torvi::test::FakeNotifications fake(home.root(), inline_reply ? "body,actions,inline-reply" : "body,actions");
        TORVI_NEED(fake);
        auto n = torvi::platform::connect_notifier([](const torvi::platform::ToastEvent&) {});
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->can_reply(), inline_reply);

        torvi::platform::Toast t;
        t.title = "Ana";
        t.body = "oi\nWhatsApp";
        t.icon = "/x/y.png";
        t.urgent = true;
        t.transient = true;
        t.buttons = {{"a:0:k", "Atender"}};
        t.reply = torvi::platform::ToastReply{"Responder…", "Enviar"};
        EXPECT_EQ(show_and_wait(*n, t), 1u);
        const std::string expected =
            inline_reply ? "Notify|Torvi|0|/x/y.png|Ana|oi\\nWhatsApp|a:0:k,Atender,inline-reply,Enviar|"
                           "desktop-entry=app.torvi.Server;transient=true;urgency=byte:1;x-kde-reply-placeholder-text=Responder…;"
                           "x-kde-reply-submit-button-text=Enviar;|0"
                         : "Notify|Torvi|0|/x/y.png|Ana|oi\\nWhatsApp|a:0:k,Atender|"
                           "desktop-entry=app.torvi.Server;transient=true;urgency=byte:1;|0";
        const auto calls = fake.calls(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], expected);
        unsetenv("XDG_DATA_HOME");
    }
}
