#include "features/phonefiles/phonefs.hpp"

#include <gtest/gtest.h>

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace pf = torvi::phonefs;

TEST(PhoneBrowser, PathArithmetic) {
    const struct {
        const char *base, *name, *want;
    } cases[] = {
        {"DCIM/Camera", "..", "DCIM"}, {"DCIM", "..", ""},      {"", "..", ""},
        {"/DCIM", "..", ""},           {"DCIM/", "Camera", "DCIM/Camera"},
        {"", "Download", "Download"},  {"DCIM/Camera//", "..", "DCIM"},
    };
    for (const auto& c : cases) EXPECT_EQ(pf::join_path(c.base, c.name), c.want) << c.base << " + " << c.name;
}

TEST(PhoneBrowser, RequestNumbersNeverReachZero) {
    EXPECT_EQ(pf::next_sequence(0), 1u);
    EXPECT_EQ(pf::next_sequence(4), 5u);
    EXPECT_EQ(pf::next_sequence(4'294'967'295u), 1u);
}

TEST(PhoneBrowser, ErrorAnswersAndOutOfRangeEntries) {
    pf::detail::reset();
    EXPECT_FALSE(pf::entry_path(0));
    const auto id = pf::note_request();
    // Id 0 shows the phone's text but leaves the request waiting; another id is dropped.
    pf::apply_listing({.request_id = 0, .ok = false, .error = "aguarde"});
    auto s = pf::browser_state();
    EXPECT_TRUE(s.loading);
    EXPECT_EQ(s.message, "aguarde");
    pf::apply_listing({.request_id = id + 7, .ok = false, .error = "velho"});
    EXPECT_EQ(pf::browser_state().message, "aguarde");
    pf::apply_listing({.request_id = id, .ok = false, .error = "sem permissão"});
    s = pf::browser_state();
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(s.message, "sem permissão");
    pf::apply_listing({.request_id = id, .ok = true, .path = "DCIM", .entries = {{"a", false, 1, 2}}});
    EXPECT_FALSE(pf::entry_path(1)) << "past the entries";
    pf::detail::reset();
}

TEST(PhoneBrowser, UnansweredRequestTimesOutAfter12Seconds) {
    using namespace std::chrono_literals;
    pf::detail::reset();
    const auto fresh = pf::browser_state();
    EXPECT_EQ(fresh.changes, 0u);
    EXPECT_FALSE(fresh.loading);
    EXPECT_TRUE(fresh.current_path.empty() && fresh.entries.empty() && fresh.message.empty());

    (void)pf::note_request();
    const auto sent = *pf::browser_state().pending_since;
    const auto before = pf::browser_state_at(sent).changes;
    EXPECT_TRUE(pf::browser_state_at(sent - 1h).loading) << "a clock that went back";
    EXPECT_TRUE(pf::browser_state_at(sent + 12s).loading) << "exactly 12 s";
    auto s = pf::browser_state_at(sent + 12s + 1ms);
    EXPECT_FALSE(s.loading);
    EXPECT_FALSE(s.pending_since);
    EXPECT_EQ(s.message, "O celular não respondeu (app 2.13 ou mais novo, conectado e pareado?)");
    EXPECT_EQ(s.changes, before + 1);
    EXPECT_EQ(pf::browser_state_at(sent + 60s).changes, before + 1) << "raised once";
    pf::detail::reset();
}

// The snapshot copies the listing only when it changed, and a request that
// times out is a change too.
TEST(PhoneBrowser, ACopyOnlyAfterAChange) {
    using namespace std::chrono_literals;
    pf::detail::reset();
    const auto now = std::chrono::steady_clock::now();
    const auto first = pf::changed_browser_state(std::nullopt, now);
    ASSERT_TRUE(first);
    EXPECT_FALSE(pf::changed_browser_state(first->changes, now));

    const auto id = pf::note_request();
    pf::apply_listing({.request_id = id, .ok = true, .path = "DCIM", .entries = {{"a", false, 1, 2}}});
    const auto listed = pf::changed_browser_state(first->changes, now);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->current_path, "DCIM");
    EXPECT_EQ(listed->entries.size(), 1u);
    EXPECT_FALSE(pf::changed_browser_state(listed->changes, now));

    (void)pf::note_request();
    const auto sent = *pf::browser_state().pending_since;
    const auto waiting = pf::changed_browser_state(listed->changes, sent);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->loading);
    const auto late = pf::changed_browser_state(waiting->changes, sent + 13s);
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->loading);
    EXPECT_EQ(late->message, "O celular não respondeu (app 2.13 ou mais novo, conectado e pareado?)");
    pf::detail::reset();
}
