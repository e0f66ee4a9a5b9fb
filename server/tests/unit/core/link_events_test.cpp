#include "core/corestate.hpp"
#include "support/core_phone.hpp"

#include <gtest/gtest.h>

namespace {

class LinkEventRoutes : public torvi::test::CorePhoneFixture {};

// With every feature attached, each kind of the link's events reaches one
// handler: a second one would have thrown while the core was built.
TEST_F(LinkEventRoutes, EveryLinkEventHasItsOneHandler) {
    EXPECT_EQ(core->unhandled_link_events(), std::vector<std::size_t>{}) << "by index in link::FeatureEvent";
    EXPECT_EQ(core->link_event_handlers().size(), std::variant_size_v<torvi::link::FeatureEvent>);
}

}  // namespace
