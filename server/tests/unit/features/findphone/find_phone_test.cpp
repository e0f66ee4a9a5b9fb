#include "support/commands_fixture.hpp"

#include <functional>
#include <tuple>

using namespace torvi::test::command_rig;

namespace {

TEST_F(Commands, FindPhoneRingsThreeTimes700msApart) {
    auto cipher = paired_session();
    (void)sealed_of_kind(cipher, 3);
    run(cmd::FindPhone{true});
    std::vector<peer::Bytes> rings = sealed_of_kind(cipher, 3);
    EXPECT_EQ(rings.size(), 1u) << "the first ring goes at once";
    core->periodic(now + 699ms);
    EXPECT_TRUE(sealed_of_kind(cipher, 3).empty()) << "not before 0.7 s";
    for (auto at : {700ms, 1400ms, 2100ms, 2800ms}) {
        core->periodic(now + at);
        for (auto& r : sealed_of_kind(cipher, 3)) rings.push_back(r);
    }
    ASSERT_EQ(rings.size(), 3u);
    for (const auto& r : rings) EXPECT_EQ(r, peer::Bytes{1});
    while (snapshots.try_recv()) {
    }
    core->periodic(now + 4s);
    auto snap = snapshots.try_recv();
    ASSERT_TRUE(snap);
    EXPECT_TRUE(snap->find_phone_active);

    run(cmd::FindPhone{false});
    auto stop = sealed_of_kind(cipher, 3);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0], peer::Bytes{0});
}

// However the phone goes, the window's "Parar alarme" goes back to "Encontrar".
TEST_F(Commands, FindPhoneRingEndsWhenThePhoneGoes) {
    // How the phone goes, and when the window next looks.
    const std::tuple<const char*, std::function<void()>, Clock::duration> ways[] = {
        {"the phone says bye", [this] { from_phone(peer::bye()); }, 1s},
        {"the server goes off", [this] { run(cmd::ToggleServer{}); }, 2s},
        {"the phone falls silent", [this] { core->periodic(now + 10s); }, 11s},
    };
    for (const auto& [way, leave, look] : ways) {
        SCOPED_TRACE(way);
        if (!core->server_on()) run(cmd::ToggleServer{});
        (void)paired_session();
        run(cmd::FindPhone{true});
        while (snapshots.try_recv()) {
        }
        leave();
        EXPECT_FALSE(core->session());
        core->periodic(now + look);
        // The core sends a snapshot only when it differs, so the newest one
        // since the phone went is what the window shows.
        std::optional<torvi::ui::UiSnapshot> snap;
        while (auto s = snapshots.try_recv()) snap = std::move(*s);
        ASSERT_TRUE(snap);
        EXPECT_FALSE(snap->find_phone_active);
    }
}

TEST_F(Commands, FindPhoneWithoutAPairedSessionTellsWhy) {
    run(cmd::FindPhone{false});
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(activity().empty()) << "stopping a ring nobody hears shows nothing";

    run(cmd::FindPhone{true});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0],
              "toast Encontrar celular | Nenhum celular conectado: abra o Torvi no celular e toque em Conectar | ");
    EXPECT_TRUE(activity_has(8, "Encontrar celular: Nenhum celular conectado"));

    core->set_require_pairing(false);
    from_phone(start());
    run(cmd::FindPhone{true});
    EXPECT_TRUE(activity_has(8, "Encontrar celular: O celular está conectado sem pareamento"));
    EXPECT_FALSE(reply(peer::type::sealed));
}

}  // namespace
