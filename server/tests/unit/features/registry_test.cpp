#include "features/unit.hpp"
#include "link/protocol_sealed.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using torvi::features::Registry;
namespace cmd = torvi::ui::cmd;
using torvi::protocol::Direction;
using torvi::protocol::PacketType;

// Two features claiming one type, kind or command would leave one of them
// deaf; the first test that builds a core shows it.
TEST(Registry, EachTypeKindAndCommandHasOneHandler) {
    Registry r;
    r.datagram(PacketType::MixerSet, {});
    r.sealed(7, {});
    int toggles = 0;
    r.command<cmd::ToggleServer>([&](const cmd::ToggleServer&, auto) { ++toggles; });

    EXPECT_THROW(r.datagram(PacketType::MixerSet, {}), std::logic_error);
    EXPECT_THROW(r.sealed(7, {}), std::logic_error);
    EXPECT_THROW(r.command<cmd::ToggleServer>([](const cmd::ToggleServer&, auto) {}), std::logic_error);

    EXPECT_NE(r.datagram_route(static_cast<std::uint8_t>(PacketType::MixerSet)), nullptr);
    EXPECT_EQ(r.datagram_route(static_cast<std::uint8_t>(PacketType::Ping)), nullptr);
    EXPECT_NE(r.sealed_route(7), nullptr);
    EXPECT_EQ(r.sealed_route(255), nullptr);

    const torvi::ui::UiCommand toggle{cmd::ToggleServer{}};
    (*r.command_handler(toggle.index()))(toggle, {});
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(r.command_handler(torvi::ui::UiCommand{cmd::WindowShown{}}.index()), nullptr);
    EXPECT_EQ(r.command_handler(1000), nullptr);
    EXPECT_EQ(r.unhandled_commands().size(), std::variant_size_v<torvi::ui::UiCommandVariant> - 1);
}

// A route for what the phone never sends could only be reached by a forged
// datagram or record; the protocol's tables say what the phone sends.
TEST(Registry, RoutesOnlyWhatThePhoneSends) {
    Registry r;
    for (auto type : {PacketType::HelloReply, PacketType::PcBusy, PacketType::StreamState})
        EXPECT_THROW(r.datagram(type, {}), std::logic_error) << static_cast<int>(type);
    EXPECT_THROW(r.datagram(static_cast<PacketType>(0), {}), std::logic_error);
    EXPECT_THROW(r.datagram(static_cast<PacketType>(32), {}), std::logic_error);
    for (auto type : {PacketType::Discover, PacketType::Bye, PacketType::Sealed, PacketType::StreamControl})
        EXPECT_NO_THROW(r.datagram(type, {})) << static_cast<int>(type);

    // The phone's kinds from the same table, so that a new kind needs no edit here.
    std::uint8_t past_last = 0;
    for (const auto& k : torvi::protocol::sealed_kinds()) {
        if (k.direction == Direction::PcToPhone) continue;
        EXPECT_NO_THROW(r.sealed(k.kind, {})) << int(k.kind);
        past_last = std::max<std::uint8_t>(past_last, k.kind + 1);
    }
    EXPECT_GT(past_last, 8);
    for (std::uint8_t kind : {std::uint8_t{0}, past_last, std::uint8_t{255}})
        EXPECT_THROW(r.sealed(kind, {}), std::logic_error) << int(kind);
}

// The link's events the same: one handler per kind; what the link's coming
// and going does is any number of features', in their order.
TEST(Registry, EachLinkEventHasOneHandler) {
    namespace f = torvi::link::feature;
    Registry r;
    std::vector<std::string> seen;
    r.link_event<f::CallState>([&](const f::CallState& c) { seen.push_back("call " + std::to_string(c.state)); });
    EXPECT_THROW(r.link_event<f::CallState>([](const f::CallState&) {}), std::logic_error);
    r.link_change([&](bool up) { seen.push_back(up ? "a up" : "a down"); });
    r.link_change([&](bool up) { seen.push_back(up ? "b up" : "b down"); });

    torvi::link::FeatureEvent call{f::CallState{2}};
    (*r.link_event_handler(call.index()))(call);
    for (const auto& changed : *r.link_changes()) changed(false);
    EXPECT_EQ(seen, (std::vector<std::string>{"call 2", "a down", "b down"}));
    EXPECT_EQ(r.link_event_handler(torvi::link::FeatureEvent{f::PcLinkRequest{}}.index()), nullptr);
    EXPECT_EQ(r.link_event_handler(1000), nullptr);
    EXPECT_EQ(r.unhandled_link_events().size(), std::variant_size_v<torvi::link::FeatureEvent> - 1);
}

}  // namespace
