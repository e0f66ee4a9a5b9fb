#include "platform/locale.hpp"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <utility>

namespace torvi::platform {

std::optional<std::string> ui_language_tag() {
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string tag(v);
        if (std::string_view(var) == "LANGUAGE") {
            // A priority list: the first entry decides.
            tag = tag.substr(0, tag.find(':'));
            if (tag.empty()) continue;
        }
        if (tag == "C" || tag == "POSIX" || tag.rfind("C.", 0) == 0) return std::string("en");
        return tag;
    }
    return std::nullopt;
}

std::string upper_first(std::string_view text) {
    // C.UTF-8 carries the Unicode case tables and is always there; the
    // process locale may be "C" or another charset.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (text.empty() || !utf8) return std::string(text);
    const locale_t old = ::uselocale(utf8);
    std::mbstate_t in{};
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, text.data(), text.size(), &in);
    std::string first;
    if (n != 0 && n <= text.size()) {
        // The mappings that give more than one character.
        static constexpr std::pair<char32_t, const char*> several[] = {
            {U'\u00DF', "SS"},           {U'\u0149', "\u02BCN"},     {U'\u01F0', "J\u030C"},
            {U'\u0390', "\u0399\u0308\u0301"}, {U'\u03B0', "\u03A5\u0308\u0301"}, {U'\u0587', "\u0535\u0552"},
            {U'\u1E96', "H\u0331"},      {U'\u1E97', "T\u0308"},    {U'\u1E98', "W\u030A"},
            {U'\u1E99', "Y\u030A"},      {U'\u1E9A', "A\u02BE"},    {U'\uFB00', "FF"},
            {U'\uFB01', "FI"},           {U'\uFB02', "FL"},          {U'\uFB03', "FFI"},
            {U'\uFB04', "FFL"},          {U'\uFB05', "ST"},          {U'\uFB06', "ST"},
        };
        for (const auto& [c, up] : several)
            if (static_cast<char32_t>(wc) == c) first = up;
        if (first.empty()) {
            char buf[MB_LEN_MAX];
            std::mbstate_t out{};
            const std::size_t m = std::wcrtomb(buf, static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(wc), utf8)), &out);
            if (m != static_cast<std::size_t>(-1)) first.assign(buf, m);
        }
    }
    ::uselocale(old);
    if (first.empty()) return std::string(text);
    return first + std::string(text.substr(n));
}

}  // namespace torvi::platform
