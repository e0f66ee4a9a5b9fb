#include "ui/lists.hpp"

#include "base/i18n.hpp"

#include <gtest/gtest.h>

namespace {

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using torvi::appstate::NotificationDay;

TEST(UiLists, TodaysSummary) {
    struct Case {
        NotificationDay day;
        const char* today;
        const char* text;
    };
    const Case cases[] = {
        {{"2024-03-05", {{"Chat", 8}, {"Mail", 3}, {"Bank", 1}}}, "2024-03-05", "12 hoje · Chat 8 · Mail 3 · outros 1"},
        {{"2024-03-05", {{"A", 5}, {"B", 5}, {"C", 1}}}, "2024-03-05", "11 hoje · A 5 · B 5 · outros 1"},
        {{"2024-03-05", {{"B", 5}, {"A", 5}}}, "2024-03-05", "10 hoje · A 5 · B 5"},
        {{"2024-03-05", {{"A", 5}, {"B", 5}, {"C", 0}}}, "2024-03-05", "10 hoje · A 5 · B 5"},
        {{"2024-03-04", {{"A", 5}}}, "2024-03-05", "Nenhuma hoje"},
        {{"2024-03-05", {}}, "2024-03-05", "Nenhuma hoje"},
    };
    torvi::i18n::init_language("pt");
    for (const auto& c : cases) EXPECT_EQ(torvi::ui::notifications_summary(c.day, c.today), c.text) << c.text;
}

TEST(UiLists, ActivityLookByKind) {
    const struct {
        std::uint8_t kind;
        const char* icon;
        std::uint32_t colour;
    } cases[] = {
        {1, "M12 3 V15 M7 10 L12 15 L17 10 M5 21 H19", 0xF5C26B},
        {3, "M5 12 L10 17 L19 7", 0x6FD49B},
        {6, "M12 15 V3 M7 8 L12 3 L17 8 M5 21 H19", 0x7AA7FF},
        {8, "M12 3 L22 20 H2 Z M12 9 V14 M12 17 V17.1", 0xFF8A80},
        {12, "M12 3 L22 20 H2 Z M12 9 V14 M12 17 V17.1", 0xFF8A80},
        {255, "M12 3 L22 20 H2 Z M12 9 V14 M12 17 V17.1", 0xFF8A80},
    };
    for (const auto& c : cases) {
        const auto row = torvi::ui::activity_row({"09:15", "Recebido: a.txt", c.kind});
        EXPECT_EQ(row.icon, c.icon) << int(c.kind);
        EXPECT_EQ(row.colour, c.colour) << int(c.kind);
        EXPECT_EQ(row.text, "Recebido: a.txt");
    }
    // Kinds 7 and 9 share the lock icon in two colours.
    EXPECT_EQ(torvi::ui::activity_row({"", "", 7}).icon, torvi::ui::activity_row({"", "", 9}).icon);
    EXPECT_NE(torvi::ui::activity_row({"", "", 7}).colour, torvi::ui::activity_row({"", "", 9}).colour);
}

TEST(UiLists, RowsCarryTheRecordsRawText) {
    torvi::i18n::init_language("pt");
    const auto unsized = torvi::ui::history_row({"<b>nota</b>.txt", "10:00", "Texto copiado", std::nullopt, 0, true, false});
    EXPECT_EQ(unsized.name, "<b>nota</b>.txt");
    EXPECT_EQ(unsized.size, "");
    EXPECT_FALSE(unsized.openable);
    EXPECT_FALSE(unsized.ok);
    const auto sized = torvi::ui::history_row({"a.jpg", "10:00", "Salvo", "/tmp/a.jpg", 2048, true, true});
    EXPECT_EQ(sized.size, "2 KB");
    EXPECT_TRUE(sized.openable);

    torvi::appstate::PhoneNotification n{.id = 0x1'0000'0002, .app = "Chat", .text = "oi\ntudo &amp; bem?"};
    n.reply_allowed = true;
    auto row = torvi::ui::notification_row(n);
    EXPECT_EQ(row.text, "oi tudo &amp; bem?");
    EXPECT_EQ(row.id, 0x1'0000'0002u);
    EXPECT_FALSE(row.can_reply) << "no key, no reply";
    EXPECT_TRUE(row.unread);
    n.key = "k";
    EXPECT_TRUE(torvi::ui::notification_row(n).can_reply);
}

TEST(UiLists, PhoneFolderRows) {
    torvi::i18n::init_language("pt");
    const struct {
        torvi::link::PhoneEntry entry;
        const char* date;
        const char* size;
    } cases[] = {
        {{"a.pdf", false, 1536, 1'709'596'800'000}, "05/03/2024", "2 KB"},  // midnight UTC; 1.5 KB rounds
        {{"b.pdf", false, 10, 1'709'596'799'999}, "04/03/2024", "10 B"},
        {{"DCIM", true, 4096, 951'782'400'000}, "29/02/2000", ""},
        {{"zero", false, 0, 0}, "", "0 B"},
        {{"old", false, 1, -1}, "", "1 B"},
    };
    for (const auto& c : cases) {
        const auto row = torvi::ui::phone_folder_row(c.entry);
        EXPECT_EQ(row.date_text, c.date) << c.entry.name;
        EXPECT_EQ(row.size_text, c.size) << c.entry.name;
        EXPECT_EQ(row.is_dir, c.entry.is_dir);
    }
}

}  // namespace
