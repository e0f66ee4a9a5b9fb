// Translations. Texts are written in Portuguese in the code; English, Spanish
// and French come from gettext catalogs compiled into the program, keyed by
// the Portuguese text. Every function may be called from any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace torvi::i18n {

enum class Language : std::uint8_t { Portuguese = 0, English = 1, Spanish = 2, French = 3 };

// "pt", "en", "es" or "fr".
std::string_view language_code(Language lang);

// Picks the language from the `lang` setting ("pt", "en", "es", "fr" exactly),
// else from the session locale; anything unknown is English. The result also
// becomes the current language.
Language init_language(std::string_view setting);
Language current_language();

// The translation of a Portuguese text, or the text itself when the language
// is Portuguese or the catalog has no translation for it.
std::string tr(std::string_view text);

// Marks a Portuguese literal that is kept and translated later with tr().
consteval std::string_view tr_noop(std::string_view text) { return text; }

// Arguments of fill(): strings and numbers (bool and characters are not
// numbers here, to keep `fill("{}", 'x')` from printing 120).
template <class T>
concept TextArg =
    std::convertible_to<const T&, std::string_view> ||
    ((std::integral<T> || std::floating_point<T>) && !std::same_as<T, bool> &&
     !std::same_as<T, char> && !std::same_as<T, char8_t> && !std::same_as<T, wchar_t> &&
     !std::same_as<T, char16_t> && !std::same_as<T, char32_t>);

std::string to_text(std::string_view s);
std::string to_text(long long v);
std::string to_text(unsigned long long v);
std::string to_text(double v);  // shortest form that reads back the same, with '.'

template <TextArg T>
std::string to_text(const T& v) {
    if constexpr (std::convertible_to<const T&, std::string_view>) {
        return to_text(std::string_view(v));
    } else if constexpr (std::floating_point<T>) {
        return to_text(static_cast<double>(v));
    } else if constexpr (std::is_signed_v<T>) {
        return to_text(static_cast<long long>(v));
    } else {
        return to_text(static_cast<unsigned long long>(v));
    }
}

// Replaces each "{}" of the template, left to right, by the next argument.
// A "{}" with no argument left is removed; surplus arguments are ignored.
std::string fill(std::string_view tmpl, std::span<const std::string> args);

template <TextArg... A>
std::string fill(std::string_view tmpl, const A&... args) {
    const std::string texts[sizeof...(A) + 1] = {to_text(args)..., std::string()};
    return fill(tmpl, std::span<const std::string>(texts, sizeof...(A)));
}

template <TextArg... A>
std::string tr_fill(std::string_view tmpl, const A&... args) {
    return i18n::fill(tr(tmpl), args...);
}

// Translates a text that was already filled in Portuguese: the catalog
// template with the most literal bytes that produced it is found, its
// captured arguments are translated on their own, and its translation is
// filled with them. Unknown texts come back unchanged. A captured quantity
// ("3.3 MB", "1,5 ms") takes the separator of the current language, in
// Portuguese too, so a text kept from before a switch shows the new one.
std::string tr_formatted(std::string_view text);

// The number with exactly `decimals` digits after the separator, which is
// '.' in English and ',' in the other languages.
std::string format_decimal(double value, int decimals);
std::string format_decimal(double value, int decimals, Language lang);
// The same with '.' whatever the language and the process locale, for files,
// logs and the wire.
std::string plain_decimal(double value, int decimals);

// "{} B", whole KB, MB with one decimal, GB with two; the decimal separator
// of the current language.
std::string format_size_mib(std::uint64_t bytes);
// The same with '.', for a text that is kept and shown later through
// tr_formatted, which writes the separator of the language of that moment.
std::string plain_size_mib(std::uint64_t bytes);

// A number with one separator and a unit ("3.3 MB", "2,5 ms") written with
// the separator of `lang`; anything else comes back unchanged.
std::string localize_quantity(std::string_view text, Language lang);

// Inserts the language folder into an address of the product web site
// (the owner's, or `site_root`); other addresses, and every address when no
// site is known, pass unchanged.
std::string localize_site_url(std::string_view address);
std::string localize_site_url(std::string_view address, std::string_view site_root);

// The licence text in the current language: the file beside the program
// when it is there, else the owner's licence page; empty when the owner
// names none.
std::string licence_file_name();
std::string licence_address();

// Catalog: msgid → msgstr. Ordered, so that template ties in tr_formatted
// resolve the same way on every run.
using Catalog = std::map<std::string, std::string, std::less<>>;

// One language's catalog, with its "{}" templates cut up for
// translate_formatted. tr() and tr_formatted() use one per language.
class Translations {
public:
    explicit Translations(Catalog catalog = {});
    Translations(Translations&&) = default;
    Translations& operator=(Translations&&) = default;
    Translations(const Translations&) = delete;  // templates point into the catalog
    Translations& operator=(const Translations&) = delete;

    // The translation when there is a non-empty one.
    const std::string* find(std::string_view text) const;
    std::string translate(std::string_view text) const;
    std::string translate_formatted(std::string_view text) const;
    // Matches the same templates but fills their msgids: the text stays in
    // Portuguese and only its quantities take `lang`'s separator.
    std::string localize_formatted(std::string_view text, Language lang) const;

private:
    struct Template {
        const std::string* translation;
        std::vector<std::string_view> pieces;  // the msgid cut at each "{}"
        std::size_t literal_bytes;
    };
    static std::optional<std::vector<std::string_view>> match(const Template& t, std::string_view text);
    // The template with the most literal bytes that produced `text`.
    const Template* best_match(std::string_view text, std::vector<std::string_view>& captures) const;
    std::string filled(std::string_view text, Language lang, bool translated) const;

    Catalog catalog_;
    std::vector<Template> templates_;
};

// Parses a gettext .po text. The header entry (empty msgid) is dropped;
// empty translations are kept (look-ups treat them as missing).
Catalog parse_po(std::string_view text);

// A .po string literal ("…" with \n, \t and \x escapes) → its text.
std::optional<std::string> unquote_po_string(std::string_view quoted);

// Parses the compiled-in catalogs now instead of on the first translation.
void init_catalogs();

}  // namespace torvi::i18n
