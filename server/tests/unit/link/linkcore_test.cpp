#include "link/linkcore.hpp"

#include "phone_wire.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lc = torvi::linkcore;
using torvi::protocol::as_bytes;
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
        lc::write_str(b, c.text);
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
    EXPECT_EQ(lc::read_str(p, at), "ok");
    EXPECT_EQ(lc::read_str(p, at), std::string(5000, 'b'));
    EXPECT_EQ(lc::read_str(p, at), "a\xEF\xBF\xBD" "c");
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
        EXPECT_FALSE(lc::read_str(m.p, o));
        EXPECT_EQ(o, m.at);
    }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
    struct Case {
        Bytes in;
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
        EXPECT_EQ(lc::from_utf8_lossy(c.in), c.want);
        EXPECT_EQ(lc::is_valid_utf8(c.in), c.want == std::string(c.in.begin(), c.in.end()));
    }
}

TEST(FindUrls, FirstLinkWithTrailingPunctuationRemoved) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> want;
    } cases[] = {
        {"none", "no link here", std::nullopt},
        {"sentence full stop", "see https://example.com/a.", "https://example.com/a"},
        {"in parentheses", "(see http://x.org/p).", "http://x.org/p"},
        {"quoted word", "go to 'https://a.b/it's'", "https://a.b/it's"},
        {"capital scheme keeps case", "HTTPS://Example.COM/X", "HTTPS://Example.COM/X"},
        {"mixed case", "HtTp://h/", "HtTp://h/"},
        {"earlier http wins", "http://first.org then https://second.org", "http://first.org"},
        {"scheme alone", "https://", std::nullopt},
        {"scheme then slash", "https:///path", std::nullopt},
        {"scheme then ?", "http://?q", std::nullopt},
        {"scheme then #", "http://#f", std::nullopt},
        {"scheme then ://", "http://://x", std::nullopt},
        {"ends at <", "http://a.com<b>", "http://a.com"},
        {"ends at quote", "\"http://a.com\"", "http://a.com"},
        {"ends at tab", "http://a.com\tx", "http://a.com"},
        {"ends at no-break space", "http://a.com\xC2\xA0x", "http://a.com"},
        {"ends at line break", "http://a.com\nx", "http://a.com"},
        {"ends at U+3000", "http://a.com\xE3\x80\x80x", "http://a.com"},
        {"keeps accents", "https://caf\xC3\xA9.pt/p\xC3\xA3o", "https://caf\xC3\xA9.pt/p\xC3\xA3o"},
        {"host stops at ://", "http://host://more", "http://host://more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lc::find_urls(c.text), c.want);
    }
}

TEST(FindUrls, OnlyTheFirstLinkCountsAndLengthIsCapped) {
    const std::string long_link = "https://h/" + std::string(2039, 'p');  // 2049 bytes
    EXPECT_EQ(lc::find_urls(long_link + " http://short.org"), std::nullopt);
    const std::string max_link = "https://h/" + std::string(2038, 'p');  // 2048 bytes
    EXPECT_EQ(lc::find_urls(max_link + " x"), max_link);
}

TEST(SanitizeFileName, MakesNamesSafe) {
    struct Case {
        const char* what;
        std::string in;
        std::string want;
    } cases[] = {
        {"plain", "photo.jpg", "photo.jpg"},
        {"unix folders", "a/b/c.txt", "c.txt"},
        {"windows folders", "C:\\Users\\x\\doc.pdf", "doc.pdf"},
        {"traversal", "../../etc/passwd", "passwd"},
        {"traversal backslash", "..\\..\\boot.ini", "boot.ini"},
        {"ends with separator", "folder/", "arquivo"},
        {"only dots", "...", "arquivo"},
        {"dot dot", "..", "arquivo"},
        {"only spaces", "   ", "arquivo"},
        {"trims leave dot dot", ". .. .", "arquivo"},
        {"trims leave one dot", ". . .", "arquivo"},
        {"empty", "", "arquivo"},
        {"reserved characters", "a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
        {"control characters", "a\tb\x01" "c\x7F" "d\xC2\x85" "e", "a_b_c_d_e"},
        {"NUL", std::string("a\0b", 3), "a_b"},
        {"accents stay", "ol\xC3\xA1 m\xC3\xBAsica.mp3", "ol\xC3\xA1 m\xC3\xBAsica.mp3"},
        {"spaces and dots around", "  ..word.. ", "word"},
        {"each trim once", "a. .", "a."},
        {"no-break spaces trimmed", "\xC2\xA0name\xE3\x80\x80", "name"},
        {"con", "con", "_con"},
        {"Con.tar.gz", "Con.tar.gz", "_Con.tar.gz"},
        {"lpt9.log", "lpt9.log", "_lpt9.log"},
        {"NUL.txt", "NUL.txt", "_NUL.txt"},
        {"console.txt", "console.txt", "console.txt"},
        {"com0", "com0", "com0"},
        {"COM10", "COM10", "COM10"},
        {"leading dots are trimmed first", ".con", "_con"},
        {"leading dot never reserved", ". .con", ".con"},
        {"invalid utf-8 replaced", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"right-to-left override", "photo\xE2\x80\xAEgpj.exe", "photogpj.exe"},
        {"every direction control", "a\xE2\x80\x8E" "b\xE2\x80\x8F" "c\xE2\x80\xAA" "d\xE2\x81\xA6" "e\xE2\x81\xA9" "f\xD8\x9C" "g",
         "abcdefg"},
        {"only a direction control", "\xE2\x80\xAE", "arquivo"},
        {"arabic letters stay", "\xD9\x85\xD9\x84\xD9\x81.txt", "\xD9\x85\xD9\x84\xD9\x81.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lc::sanitize_file_name(c.in), c.want);
    }
}

TEST(SanitizeFileName, ShortensLongNamesKeepingShortExtensions) {
    struct Case {
        const char* what;
        std::string in;
        std::string want;
    } cases[] = {
        {"300 bytes with .jpeg", std::string(295, 'n') + ".jpeg", std::string(160, 'n') + ".jpeg"},
        {"extension of 16 bytes dropped", std::string(283, 'n') + "." + std::string(16, 'e'),
         std::string(160, 'n')},
        {"180 bytes untouched", std::string(176, 'n') + ".txt", std::string(176, 'n') + ".txt"},
        {"181 bytes shortened", std::string(177, 'n') + ".txt", std::string(160, 'n') + ".txt"},
        {"no dot", std::string(200, 'n'), std::string(160, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lc::sanitize_file_name(c.in), c.want);
    }
    // Three-byte characters: the stem stops at byte 159, the last boundary not above 160.
    std::string euros;
    for (int i = 0; i < 70; ++i) euros += "\xE2\x82\xAC";
    const std::string out = lc::sanitize_file_name(euros + ".png");
    EXPECT_EQ(out, euros.substr(0, 159) + ".png");
}

TEST(SplitScheme, HostPartOfALink) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://exemplo.com:8080/a/b?q=1#f", "exemplo.com:8080"},
        {"exemplo.com/caminho", "exemplo.com/caminho"},
        {"a://meio://fim", "meio"},
        {"https://", ""},
        {"http://user@host?x", "user@host"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(lc::split_scheme(in), want) << in;
}
