#include "core/corestate.hpp"
#include "core/link_events.hpp"
#include "support/core_phone.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

namespace feature = torvi::link::feature;
using torvi::link::FeatureEvent;

class LinkEventRoutes : public torvi::test::CorePhoneFixture {};

// With every feature attached, each kind of the link's events reaches one
// handler: a second one would have thrown while the core was built.
TEST_F(LinkEventRoutes, EveryLinkEventHasItsOneHandler) {
    EXPECT_EQ(core->unhandled_link_events(), std::vector<std::size_t>{}) << "by index in link::FeatureEvent";
    EXPECT_EQ(core->link_event_handlers().size(), std::variant_size_v<FeatureEvent>);
}

// A handler that throws shows on the link's card while the thread waits to
// run again, and the events after it still reach their handlers.
TEST(LinkEventsThread, AFailingHandlerIsShownAndTheNextEventsStillArrive) {
    torvi::features::Registry routes;
    std::atomic<int> calls{0}, last{-1};
    routes.link_event<feature::CallState>([&](const feature::CallState& c) {
        if (calls.fetch_add(1) == 0) throw std::runtime_error("quebrou");
        last.store(c.state);
    });
    auto link = std::make_shared<torvi::link::LinkState>();
    auto [tx, rx] = torvi::chan::unbounded<FeatureEvent>();
    ASSERT_TRUE(torvi::main::start_link_events(routes.link_event_handlers(), std::move(rx), link));
    ASSERT_TRUE(tx.send(feature::CallState{1}));
    ASSERT_TRUE(tx.send(feature::PcLinkRequest{}));  // nobody's: dropped
    ASSERT_TRUE(tx.send(feature::CallState{2}));
    EXPECT_TRUE(torvi::testing::eventually([&] { return !link->features_failure.text().empty(); }));
    EXPECT_NE(link->features_failure.text().find("quebrou"), std::string::npos);
    EXPECT_TRUE(torvi::testing::eventually([&] { return last.load() == 2; }));
    EXPECT_EQ(calls.load(), 2);
    EXPECT_TRUE(torvi::testing::eventually([&] { return link->features_failure.text().empty(); }));
}

}  // namespace
