#include "core/corestate.hpp"
#include "features/modes/modes.hpp"
#include "features/webcam/webcam.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "phone_wire.hpp"
#include "support/core_phone.hpp"
#include "support/scoped_env.hpp"
#include "ui/commands.hpp"

#include <gtest/gtest.h>

using torvi::main::Clock;
using namespace std::chrono_literals;

namespace {

using CoreFixture = torvi::test::CorePhoneFixture;

TEST_F(CoreFixture, MeetingModeAfter3sNormalAgain15sAfterTheCameraIsFreed) {
    torvi::i18n::init_language("pt");
    core->set_require_pairing(false);
    const auto& mode = core->feature<torvi::features::ModesFeature>().published;
    const auto& camera = core->feature<torvi::features::WebcamFeature>().status;
    // A linked phone hears each published mode as link kind 0x12.
    auto [writer, written] = torvi::chan::unbounded<torvi::link::LinkMessage>();
    {
        std::lock_guard lk(core->workers.link->mu);
        core->workers.link->session.emplace(torvi::link::SessionHandle{writer, nullptr, nullptr, 1});
    }
    from_phone(start());
    auto at = [&](Clock::duration t) {
        // Keep the phone's session alive through the long waits.
        core->dispatch(peer::ping(1, 1), phone_addr, now + t);
        core->periodic(now + t);
        return mode->load();
    };
    {
        std::lock_guard lk(camera->mu);
        camera->in_use = true;
    }
    EXPECT_EQ(at(0s), 0);
    EXPECT_EQ(at(2s), 0);
    EXPECT_EQ(at(3s), 2);
    {
        std::lock_guard lk(camera->mu);
        camera->in_use = false;
    }
    EXPECT_EQ(at(4s), 2);
    EXPECT_EQ(at(18s), 2);
    EXPECT_EQ(at(19s), 0);
    const auto newest = torvi::appstate::with_state([](auto& st) { return st.activity.front().text; });
    EXPECT_EQ(newest, "Modo normal");
    std::vector<std::vector<std::uint8_t>> modes;
    while (auto m = written.try_recv())
        if (m->kind == 0x12) modes.push_back(m->payload);
    EXPECT_EQ(modes, (std::vector<std::vector<std::uint8_t>>{{2}, {0}}));
    std::lock_guard lk(core->workers.link->mu);
    core->workers.link->session.reset();
}

// The automatic-modes row names the blind spot only where the full-screen
// check has one: KDE's compositor tells the program its windows.
TEST_F(CoreFixture, TheAutomaticModesRowNamesTheBlindSpotWhereThereIsOne) {
    torvi::i18n::init_language("pt");
    struct Case {
        const char* what;
        const char* type;
        const char* desktop;
        bool blind;
    };
    const Case cases[] = {
        {"X11", "x11", "GNOME", false},
        {"GNOME on Wayland", "wayland", "GNOME", true},
        {"KDE on Wayland", "wayland", "KDE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        torvi::test::ScopedEnv type("XDG_SESSION_TYPE", c.type), desktop("XDG_CURRENT_DESKTOP", c.desktop),
            wayland("WAYLAND_DISPLAY", std::nullopt);
        torvi::ui::UiSnapshot s;
        core->feature<torvi::features::ModesFeature>().fill(s, now);
        EXPECT_EQ(s.pc_mode_blind_spot.empty(), !c.blind) << s.pc_mode_blind_spot;
    }
}

}  // namespace
