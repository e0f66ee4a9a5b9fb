#include "link/linkstr.hpp"

#include "phone_wire.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ls = torvi::linkstr;
using torvi::protocol::Bytes;

TEST(LinkString, WriterCutsAt4000OnACharacterBoundary) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t want_n;
    } cases[] = {
        {"empty", "", 0},
        {"exactly 4000", std::string(4000, 'a'), 4000},
        {"4001 ASCII", std::string(4001, 'a'), 4000},
        {"3999 + two-byte char", std::string(3999, 'a') + "\xC3\xA9", 3999},
        {"3998 + four-byte char", std::string(3998, 'a') + "\xF0\x9F\x98\x80", 3998},
        {"3997 + three-byte char", std::string(3997, 'a') + "\xE2\x82\xAC", 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b{0xAA};  // appends after what is there
        ls::write_str(b, c.text);
        ASSERT_EQ(b.size(), 3 + c.want_n);
        EXPECT_EQ(b[0], 0xAA);
        std::size_t at = 1;
        EXPECT_EQ(peer::take_str(b, at), c.text.substr(0, c.want_n));
        EXPECT_EQ(at, b.size());
    }
}

TEST(LinkString, ReaderTakesAnyLengthAndReplacesBadUtf8) {
    Bytes p;
    peer::put_str(p, "ok");
    // A reader is not bound by the writer's 4000-byte limit.
    peer::le16(p, 5000);
    p.insert(p.end(), 5000, 'b');
    p.insert(p.end(), {3, 0, 'a', 0xFF, 'c'});
    std::size_t at = 0;
    EXPECT_EQ(ls::read_str(p, at), "ok");
    EXPECT_EQ(ls::read_str(p, at), std::string(5000, 'b'));
    EXPECT_EQ(ls::read_str(p, at), "a\xEF\xBF\xBD" "c");
    EXPECT_EQ(at, p.size());

    struct Missing {
        const char* what;
        Bytes p;
        std::size_t at;
    } missing[] = {
        {"no length", {}, 0},
        {"one length byte", {1}, 0},
        {"bytes run past the end", {3, 0, 'a', 'b'}, 0},
        {"offset past the end", {0, 0}, 5},
    };
    for (auto& m : missing) {
        SCOPED_TRACE(m.what);
        std::size_t o = m.at;
        EXPECT_FALSE(ls::read_str(m.p, o));
        EXPECT_EQ(o, m.at);
    }
}
