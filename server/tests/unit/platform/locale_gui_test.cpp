#include "platform/locale.hpp"

#include <QString>
#include <gtest/gtest.h>

namespace {

// Every code point's upper case, with the mappings that give more than one
// character, as Qt's own Unicode tables write it; the rest of the text stays.
TEST(PlatformLocale, UpperFirstFollowsTheFullUnicodeMapping) {
    int several = 0;
    for (char32_t cp = 1; cp < 0x110000; ++cp) {
        // Surrogates are no characters; QString::fromUcs4 reads U+FEFF as a byte-order mark.
        if ((cp >= 0xD800 && cp < 0xE000) || cp == 0xFEFF) continue;
        const QString one = QString::fromUcs4(&cp, 1);
        const QString upper = one.toUpper();
        if (upper.toUcs4().size() > 1) ++several;
        const std::string text = (one + QStringLiteral("ab")).toStdString();
        EXPECT_EQ(torvi::platform::upper_first(text), (upper + QStringLiteral("ab")).toStdString())
            << "U+" << std::hex << static_cast<std::uint32_t>(cp);
    }
    EXPECT_GT(several, 100) << "the mappings that give more than one character were all tried";
}

TEST(PlatformLocale, UpperFirstKeepsWhatItCannotRead) {
    EXPECT_EQ(torvi::platform::upper_first(""), "");
    EXPECT_EQ(torvi::platform::upper_first("\xFFxy"), "\xFFxy");
    EXPECT_EQ(torvi::platform::upper_first("ßig"), "SSig");
    EXPECT_EQ(torvi::platform::upper_first("ﬁle.mp3"), "FIle.mp3");
}

}  // namespace
