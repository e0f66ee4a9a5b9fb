#include "base/weblink.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace weblink = torvi::weblink;

TEST(FindUrl, FirstLinkWithTrailingPunctuationRemoved) {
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
        EXPECT_EQ(weblink::find_url(c.text), c.want);
    }
}

TEST(FindUrl, OnlyTheFirstLinkCountsAndLengthIsCapped) {
    const std::string long_link = "https://h/" + std::string(2039, 'p');  // 2049 bytes
    EXPECT_EQ(weblink::find_url(long_link + " http://short.org"), std::nullopt);
    const std::string max_link = "https://h/" + std::string(2038, 'p');  // 2048 bytes
    EXPECT_EQ(weblink::find_url(max_link + " x"), max_link);
}

TEST(HostPart, OfALink) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://exemplo.com:8080/a/b?q=1#f", "exemplo.com:8080"},
        {"exemplo.com/caminho", "exemplo.com/caminho"},
        {"a://meio://fim", "meio"},
        {"https://", ""},
        {"http://user@host?x", "user@host"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(weblink::host_part(in), want) << in;
}
