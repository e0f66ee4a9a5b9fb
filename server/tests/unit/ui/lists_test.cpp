#include "ui/lists.hpp"

#include "base/i18n.hpp"

#include <gtest/gtest.h>

namespace {

TEST(UiLists, HistoryKeepsThe40NewestNewestFirst) {
    torvi::appstate::detail::reset();
    EXPECT_TRUE(torvi::ui::history_snapshot().empty());
    const auto before = torvi::appstate::history_changes.load();
    for (int i = 0; i < 41; ++i) torvi::ui::update_history({"f" + std::to_string(i), "10:00", "Salvo", {}, 0, true, true});
    const auto h = torvi::ui::history_snapshot();
    ASSERT_EQ(h.size(), 40u);
    EXPECT_EQ(h.front().name, "f40");
    EXPECT_EQ(h.back().name, "f1");
    EXPECT_EQ(torvi::appstate::history_changes.load(), before + 41);
}

TEST(UiLists, SizeTextsByMagnitudeAndLanguage) {
    struct Case {
        const char* lang;
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {"pt", 0, "0 B"},
        {"pt", 1023, "1023 B"},
        {"pt", 1024, "1 KB"},
        {"pt", 1024 * 1024 - 1, "1023 KB"},
        {"pt", 1024 * 1024, "1,0 MB"},
        {"en", 1536 * 1024, "1.5 MB"},
        {"pt", 1024ull * 1024 * 1024, "1,00 GB"},
        {"fr", 5ull * 1024 * 1024 * 1024 + 512ull * 1024 * 1024, "5,50 GB"},
    };
    for (const auto& c : cases) {
        torvi::i18n::init_language(c.lang);
        EXPECT_EQ(torvi::ui::format_size_mib(c.bytes), c.text) << c.bytes;
    }
    torvi::i18n::init_language("pt");
}

}  // namespace
