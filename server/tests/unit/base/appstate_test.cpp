#include "base/appstate.hpp"
#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace appstate = torvi::appstate;

namespace {
class Activity : public ::testing::Test {
protected:
    void SetUp() override { appstate::detail::reset(); }
};
}  // namespace

TEST_F(Activity, KeepsFortyNewestNewestFirst) {
    for (int i = 1; i <= 41; ++i) appstate::push_activity(static_cast<std::uint8_t>(i % 10), std::to_string(i));
    const auto list = appstate::activity_copy();
    ASSERT_EQ(list.size(), 40u);
    EXPECT_EQ(list.front().text, "41");
    EXPECT_EQ(list.front().kind, 1);
    EXPECT_EQ(list.back().text, "2");
}

TEST_F(Activity, EntryCarriesLocalHourAndMinute) {
    const std::string before = torvi::clock::local_timestamp().time;
    appstate::push_activity(7, "Pareado");
    const std::string after = torvi::clock::local_timestamp().time;
    const auto e = appstate::activity_copy().at(0);
    EXPECT_TRUE(std::regex_match(e.time, std::regex("[0-2][0-9]:[0-5][0-9]"))) << e.time;
    EXPECT_TRUE(e.time == before || e.time == after) << e.time;
    EXPECT_EQ(e.text, "Pareado");
    EXPECT_EQ(e.kind, 7);
}

TEST_F(Activity, PushEndsBackupSummary) {
    appstate::with_state([](appstate::AppState& s) {
        s.backup = appstate::BackupSummary{3, 1024};
        s.activity.push_front({"10:00", "Backup: 3 fotos (1 KB)", 5});
    });
    appstate::push_activity(1, "Recebido: a.txt");
    appstate::with_state([](appstate::AppState& s) {
        EXPECT_FALSE(s.backup);
        EXPECT_EQ(s.activity.size(), 2u);
    });
}

TEST_F(Activity, RefreshCopiesOnlyWhenCounterMoved) {
    std::uint64_t seen = appstate::activity_changes.load();
    EXPECT_FALSE(appstate::activity_if_changed(seen));
    appstate::push_activity(0, "a");
    appstate::push_activity(0, "b");
    auto copy = appstate::activity_if_changed(seen);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->size(), 2u);
    EXPECT_EQ(seen, appstate::activity_changes.load());
    EXPECT_FALSE(appstate::activity_if_changed(seen));
}

TEST_F(Activity, PushesFromManyThreadsAreAllCounted) {
    const std::uint64_t start = appstate::activity_changes.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) appstate::push_activity(0, std::to_string(t * 1000 + i));
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(appstate::activity_changes.load() - start, 800u);
    const auto list = appstate::activity_copy();
    ASSERT_EQ(list.size(), 40u);
    std::set<std::string> texts;
    for (const auto& e : list) texts.insert(e.text);
    EXPECT_EQ(texts.size(), 40u);
}

TEST_F(Activity, NotificationLookupsTakeTheNewest) {
    appstate::with_state([](appstate::AppState& s) {
        s.notifications.push_back({.id = 7, .key = "Chat|1", .title = "newer"});
        s.notifications.push_back({.id = 7, .key = "chat|1", .title = "older"});
        s.notifications.push_back({.id = 8, .title = "no key"});
    });
    const struct {
        std::optional<std::uint64_t> id;
        const char* key;
        const char* title;  // none: not found
    } cases[] = {
        {7, nullptr, "newer"},
        {9, nullptr, nullptr},
        {std::nullopt, "Chat|1", "newer"},
        {std::nullopt, "chat|1", "older"},
        {std::nullopt, "CHAT|1", nullptr},
        {std::nullopt, "Chat|", nullptr},
        {std::nullopt, "", nullptr},
    };
    for (const auto& c : cases) {
        const auto n = c.id ? appstate::find_notification(*c.id) : appstate::find_notification_by_key(c.key);
        if (!c.title) {
            EXPECT_FALSE(n) << (c.key ? c.key : "id");
            continue;
        }
        ASSERT_TRUE(n) << (c.key ? c.key : "id");
        EXPECT_EQ(n->title, c.title);
    }
    EXPECT_EQ(appstate::notifications_copy().front().title, "newer");
}

TEST(History, KeepsThe40NewestNewestFirstWithRisingIds) {
    appstate::detail::reset();
    EXPECT_TRUE(appstate::history_snapshot().empty());
    const auto before = appstate::history_changes.load();
    for (int i = 0; i < 41; ++i) appstate::update_history({"f" + std::to_string(i), "10:00", "Salvo", {}, 0, true, true});
    const auto h = appstate::history_snapshot();
    ASSERT_EQ(h.size(), 40u);
    EXPECT_EQ(h.front().name, "f40");
    EXPECT_EQ(h.front().id, 41u);
    EXPECT_EQ(h.back().name, "f1");
    EXPECT_EQ(h.back().id, 2u);
    EXPECT_EQ(appstate::history_changes.load(), before + 41);
}
