// The readers of the phone's link payloads, fed with records built by the
// phone-side peer.
#include "link/kinds.hpp"

#include "phone_wire.hpp"

#include <gtest/gtest.h>

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace lk = torvi::link;
namespace ft = torvi::link::feature;
using peer::Bytes;

namespace {

Bytes png(std::size_t n) {
    Bytes b{0x89, 0x50, 0x4E, 0x47};
    b.resize(n, 0x42);
    return b;
}

// A NotificationPosted record with the optional fields the flags announce.
struct Posted {
    std::uint8_t flags = 0;
    std::string app = "Zap", title = "Ana", text = "oi";
    std::string code, key;
    std::vector<std::string> actions;
    std::optional<std::uint8_t> action_count;  // default: actions.size()
    std::string app_id;
    Bytes icon;
    Bytes build() const {
        Bytes b{flags};
        peer::put_str(b, app);
        peer::put_str(b, title);
        peer::put_str(b, text);
        if (flags & 0x02) peer::put_str(b, code);
        if (flags & 0x0C) peer::put_str(b, key);
        if (flags & 0x08) {
            b.push_back(action_count.value_or(static_cast<std::uint8_t>(actions.size())));
            for (const auto& a : actions) peer::put_str(b, a);
        }
        if (flags & 0x10) {
            peer::put_str(b, app_id);
            peer::le16(b, static_cast<std::uint16_t>(icon.size()));
            b.insert(b.end(), icon.begin(), icon.end());
        }
        return b;
    }
};

}  // namespace

TEST(NotificationPosted, OptionalFieldsAreKeptOnlyWhenTheyPassTheirChecks) {
    struct Case {
        const char* what;
        Posted in;
        std::optional<std::string> code, key, app_id;
        std::vector<std::string> actions;
        std::size_t icon = 0;
        bool reply = false, call = false;
    };
    const std::string five = "k1234";
    const Case cases[] = {
        {"no optional field", {}, {}, {}, {}, {}},
        {"reply bit", {.flags = 0x01}, {}, {}, {}, {}, 0, true},
        {"code of 4", {.flags = 0x02, .code = "1234"}, "1234", {}, {}, {}},
        {"code of 10", {.flags = 0x02, .code = "1234567890"}, "1234567890", {}, {}, {}},
        {"code of 3", {.flags = 0x02, .code = "123"}, {}, {}, {}, {}},
        {"code of 11", {.flags = 0x02, .code = "12345678901"}, {}, {}, {}, {}},
        {"call with its key", {.flags = 0x04, .key = five}, {}, five, {}, {}, 0, false, true},
        {"empty key", {.flags = 0x04, .key = ""}, {}, {}, {}, {}},
        {"key of 64", {.flags = 0x04, .key = std::string(64, 'k')}, {}, std::string(64, 'k'), {}, {}, 0, false, true},
        {"key of 70: no action list read",
         {.flags = 0x08, .key = std::string(70, 'k'), .actions = {"Ler"}}, {}, {}, {}, {}},
        {"actions", {.flags = 0x09, .key = five, .actions = {"Ler", "Arquivar"}}, {}, five, {}, {"Ler", "Arquivar"},
         0, true},
        {"a count of 9 reads 3 labels",
         {.flags = 0x08, .key = five, .actions = {"a", "b", "c"}, .action_count = 9}, {}, five, {}, {"a", "b", "c"}},
        {"labels cut to 40 characters",
         {.flags = 0x08, .key = five, .actions = {std::string(45, 'x'), std::string(41 * 2, '\xC3')}},
         {}, five, {}, {std::string(40, 'x'), ""}},
        {"app id and a 100-byte icon", {.flags = 0x10, .app_id = "com.whats_app", .icon = png(100)}, {}, {},
         "com.whats_app", {}, 100},
        {"icon of 49,152", {.flags = 0x10, .app_id = "a", .icon = png(49'152)}, {}, {}, "a", {}, 49'152},
        {"icon of 49,153", {.flags = 0x10, .app_id = "a", .icon = png(49'153)}, {}, {}, "a", {}},
        {"icon not a PNG", {.flags = 0x10, .app_id = "a", .icon = Bytes(100, 0x42)}, {}, {}, "a", {}},
        {"icon of 3", {.flags = 0x10, .app_id = "a", .icon = png(3)}, {}, {}, "a", {}},
        {"app id starting with a dot", {.flags = 0x10, .app_id = ".evil", .icon = png(100)}, {}, {}, {}, {}},
        {"app id with a hyphen", {.flags = 0x10, .app_id = "com.a-b", .icon = png(100)}, {}, {}, {}, {}},
        {"app id of 121", {.flags = 0x10, .app_id = std::string(121, 'a'), .icon = png(100)}, {}, {}, {}, {}},
        {"app id with a slash", {.flags = 0x10, .app_id = "../x", .icon = png(100)}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto n = lk::parse_notification(c.in.build());
        EXPECT_EQ(n.app, "Zap");
        EXPECT_EQ(n.title, "Ana");
        EXPECT_EQ(n.text, "oi");
        EXPECT_EQ(n.code, c.code);
        EXPECT_EQ(n.key, c.key);
        EXPECT_EQ(n.app_id, c.app_id);
        EXPECT_EQ(n.actions.size(), c.actions.size());
        for (std::size_t i = 0; i < std::min(n.actions.size(), c.actions.size()); ++i) {
            if (c.actions[i].empty())  // the invalid bytes became U+FFFD: 40 of them
                EXPECT_EQ(n.actions[i], [] { std::string s; for (int k = 0; k < 40; ++k) s += "\xEF\xBF\xBD"; return s; }());
            else
                EXPECT_EQ(n.actions[i], c.actions[i]);
        }
        EXPECT_EQ(n.icon.size(), c.icon);
        EXPECT_EQ(n.reply_allowed, c.reply);
        EXPECT_EQ(n.is_call, c.call);
    }
}

TEST(NotificationPosted, ShortPayloadsGiveEmptyFields) {
    // Empty: flags 0 and empty texts. A string whose text runs past the end is
    // missing and the next one is read after its length field.
    auto n = lk::parse_notification({});
    EXPECT_TRUE(n.app.empty() && n.title.empty() && n.text.empty());

    Bytes b{0x00};
    peer::le16(b, 50);  // app: promises 50 bytes
    b.push_back(2);     // read as the title's length field: 2, 0 ...
    b.push_back(0);
    b.push_back('h');
    b.push_back('i');
    n = lk::parse_notification(b);
    EXPECT_EQ(n.app, "");
    EXPECT_EQ(n.title, "hi");
    EXPECT_EQ(n.text, "");

    // A cut-off code leaves the key to be read after its length field.
    Bytes k{0x06};
    for (int i = 0; i < 3; ++i) peer::put_str(k, "t");
    peer::le16(k, 200);
    peer::put_str(k, "key");
    n = lk::parse_notification(k);
    EXPECT_FALSE(n.code);
    EXPECT_EQ(n.key, "key");
}

TEST(FolderListing, EntriesAreReadWholeAndUnsafeNamesSkipped) {
    auto entry = [](Bytes& b, const std::string& name, bool dir, std::uint64_t size, std::int64_t ms) {
        peer::put_str(b, name);
        b.push_back(dir ? 1 : 0);
        peer::le64(b, size);
        peer::le64(b, static_cast<std::uint64_t>(ms));
    };
    auto head = [](std::uint32_t id, const std::string& path, std::uint8_t flag, std::uint16_t count) {
        Bytes b;
        peer::le32(b, id);
        b.push_back(1);
        peer::put_str(b, path);
        b.push_back(flag);
        peer::le16(b, count);
        return b;
    };

    Bytes ok = head(7, "DCIM", 1, 8);
    const char* names[] = {"a.jpg", "", ".", "..", "x/y", "x\\y", "Camera", "..."};
    for (const char* nm : names) entry(ok, nm, std::string(nm) == "Camera", 12, -5);
    auto l = lk::parse_folder_listing(ok);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->ok);
    EXPECT_EQ(l->request_id, 7u);
    EXPECT_EQ(l->path, "DCIM");
    EXPECT_TRUE(l->truncated);
    ASSERT_EQ(l->entries.size(), 3u);
    EXPECT_EQ(l->entries[0].name, "a.jpg");
    EXPECT_EQ(l->entries[0].size, 12u);
    EXPECT_EQ(l->entries[0].modified_ms, -5);
    EXPECT_EQ(l->entries[1].name, "Camera");
    EXPECT_TRUE(l->entries[1].is_dir);
    EXPECT_EQ(l->entries[2].name, "...");

    Bytes two = head(1, "", 0, 2);
    entry(two, "only", false, 1, 1);
    Bytes cut_entry = head(1, "", 0, 1);
    entry(cut_entry, "x", false, 1, 1);
    cut_entry.pop_back();
    Bytes no_count = head(1, "DCIM", 0, 0);
    no_count.pop_back();
    Bytes cut_path;
    peer::le32(cut_path, 1);
    cut_path.push_back(1);
    peer::le16(cut_path, 10);
    const std::pair<const char*, Bytes> dropped[] = {
        {"promises 2, holds 1", two},        {"entry one byte short", cut_entry},
        {"no room for the count", no_count}, {"path cut off", cut_path},
        {"four bytes", Bytes{1, 0, 0, 0}},
    };
    for (const auto& [what, b] : dropped) EXPECT_FALSE(lk::parse_folder_listing(b)) << what;

    Bytes failed;
    peer::le32(failed, 9);
    failed.push_back(0);
    l = lk::parse_folder_listing(failed);
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->ok);
    EXPECT_EQ(l->request_id, 9u);
    EXPECT_EQ(l->error, "");
    peer::put_str(failed, "sem permissão");
    EXPECT_EQ(lk::parse_folder_listing(failed)->error, "sem permissão");
}

TEST(FileReplies, ShortPayloadsAndDefaults) {
    Bytes id{5, 0, 0, 0};
    EXPECT_FALSE(lk::parse_file_reply(3, Bytes{5, 0, 0}));
    EXPECT_FALSE(lk::parse_file_reply(4, Bytes{}));
    EXPECT_FALSE(lk::parse_file_reply(7, Bytes{5}));

    auto a = lk::parse_file_reply(3, id);
    ASSERT_TRUE(a);
    EXPECT_EQ(std::get<lk::reply::Accept>(*a).offset, 0u);
    Bytes at300 = id;
    peer::le64(at300, 300);
    EXPECT_EQ(std::get<lk::reply::Accept>(*lk::parse_file_reply(3, at300)).offset, 300u);

    const auto r = std::get<lk::reply::Result>(*lk::parse_file_reply(7, id));
    EXPECT_EQ(r.id, 5u);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.text, "");
    Bytes res = id;
    res.push_back(0);
    peer::put_str(res, "/sdcard/Download/a.txt");
    const auto r0 = std::get<lk::reply::Result>(*lk::parse_file_reply(7, res));
    EXPECT_EQ(r0.status, 0);
    EXPECT_EQ(r0.text, "/sdcard/Download/a.txt");

    Bytes refuse = id;
    peer::put_str(refuse, "sem espaço");
    EXPECT_EQ(std::get<lk::reply::Refuse>(*lk::parse_file_reply(4, refuse)).text, "sem espaço");
    EXPECT_EQ(std::get<lk::reply::Refuse>(*lk::parse_file_reply(4, id)).text, "");
}

TEST(PhoneEvents, EachKindBecomesItsEventOrNothing) {
    auto with_str = [](std::initializer_list<std::uint8_t> head, const std::string& s) {
        Bytes b(head);
        peer::put_str(b, s);
        return b;
    };
    Bytes cut_url;
    peer::le16(cut_url, 30);
    cut_url.push_back('h');

    EXPECT_TRUE(std::holds_alternative<ft::ScreenshotRequest>(*lk::parse_phone_event(9, Bytes{1})));
    EXPECT_TRUE(std::holds_alternative<ft::PcLinkRequest>(*lk::parse_phone_event(9, Bytes{2})));
    EXPECT_FALSE(lk::parse_phone_event(9, Bytes{3}));
    EXPECT_FALSE(lk::parse_phone_event(9, Bytes{}));

    auto shown = std::get<ft::PhoneScreenShown>(*lk::parse_phone_event(14, Bytes{1, 0x38, 0x04, 0x80, 0x07}));
    EXPECT_TRUE(shown.shown);
    EXPECT_EQ(shown.width, 1080);
    EXPECT_EQ(shown.height, 1920);
    shown = std::get<ft::PhoneScreenShown>(*lk::parse_phone_event(14, Bytes{1, 0x38}));
    EXPECT_EQ(shown.width, 0);
    EXPECT_EQ(shown.height, 0);

    Bytes rr = with_str({}, "k1");
    rr.push_back(1);
    peer::put_str(rr, "enviada");
    const auto res = std::get<ft::ReplyResult>(*lk::parse_phone_event(17, rr));
    EXPECT_EQ(res.key, "k1");
    EXPECT_TRUE(res.ok);
    EXPECT_EQ(res.text, "enviada");
    EXPECT_FALSE(std::get<ft::ReplyResult>(*lk::parse_phone_event(17, with_str({}, "k1"))).ok);

    EXPECT_EQ(std::get<ft::CallState>(*lk::parse_phone_event(19, Bytes{})).state, 0);
    EXPECT_EQ(std::get<ft::CallState>(*lk::parse_phone_event(19, Bytes{2})).state, 2);

    const auto text = std::get<ft::PhoneControlState>(*lk::parse_phone_event(26, with_str({1}, "pronto")));
    EXPECT_TRUE(text.available);
    EXPECT_EQ(text.hint, "pronto");
    EXPECT_FALSE(std::get<ft::PhoneControlState>(*lk::parse_phone_event(26, Bytes{})).available);

    EXPECT_EQ(std::get<ft::PhoneLink>(*lk::parse_phone_event(27, with_str({}, "https://a.b/c"))).url,
              "https://a.b/c");
    EXPECT_FALSE(lk::parse_phone_event(27, cut_url));

    for (int k : {0, 1, 10, 13, 15, 16, 18, 20, 21, 22, 24, 25, 28, 200})
        EXPECT_FALSE(lk::parse_phone_event(static_cast<std::uint8_t>(k), Bytes{1, 2, 3, 4, 5, 6})) << k;
}
