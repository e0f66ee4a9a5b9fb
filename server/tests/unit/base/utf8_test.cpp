#include "base/utf8.hpp"
#include "base/utf8_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
    struct Case {
        std::vector<std::uint8_t> in;
        std::string want;
    } cases[] = {
        {{'a', 'b'}, "ab"},
        {{0xC3, 0xA9}, "\xC3\xA9"},
        {{0xFF}, "\xEF\xBF\xBD"},
        {{0xC3}, "\xEF\xBF\xBD"},                              // cut short at the end
        {{0xE2, 0x82, 'x'}, "\xEF\xBF\xBD" "x"},               // one replacement for the partial sequence
        {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {{0xC0, 0xAF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong
        {{0xF4, 0x90, 0x80, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::from_utf8_lossy(c.in), c.want);
        EXPECT_EQ(utf8::is_valid_utf8(c.in), c.want == std::string(c.in.begin(), c.in.end()));
    }
}
