#include "link/filenames.hpp"

#include <gtest/gtest.h>

#include <string>

using torvi::filenames::sanitize_file_name;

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
        EXPECT_EQ(sanitize_file_name(c.in), c.want);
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
        EXPECT_EQ(sanitize_file_name(c.in), c.want);
    }
    // Three-byte characters: the stem stops at byte 159, the last boundary not above 160.
    std::string euros;
    for (int i = 0; i < 70; ++i) euros += "\xE2\x82\xAC";
    const std::string out = sanitize_file_name(euros + ".png");
    EXPECT_EQ(out, euros.substr(0, 159) + ".png");
}
