#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace utf8 = torvi::utf8;

TEST(Utf8, Validity) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"Título \xE2\x82\xAC \xF0\x9F\x93\xB1", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xC0\x80", false},          // overlong NUL
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xED\xBF\xBF", false},      // surrogate
        {"\x80", false},              // stray continuation
        {"\xF0\x9F\x93", false},      // cut short
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& [s, ok] : cases) EXPECT_EQ(utf8::valid(s), ok) << ::testing::PrintToString(s);
}

TEST(Utf8, TrimAndSanitize) {
    EXPECT_EQ(utf8::trim("\xE2\x80\xA8 \x0B" "a b\xC2\x85\xE3\x80\x80"), "a b");
    EXPECT_EQ(utf8::trim("\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a");
    EXPECT_EQ(utf8::trim(" \xE2\x80\x8B "), "\xE2\x80\x8B");  // zero-width space is not White_Space
    EXPECT_EQ(utf8::trim("a \xFF"), "a \xFF");
    // One replacement per maximal invalid subpart: the cut-off E2 82 is one.
    EXPECT_EQ(utf8::sanitize("a\xFF\xC3\xA9\xE2\x82"), "a\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD");
}
