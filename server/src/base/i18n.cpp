#include "base/i18n.hpp"

#include "base/owner.hpp"
#include "platform/locale.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <vector>

namespace torvi::i18n {

// The .po texts, generated at build time from base/po/*.po.
namespace embedded {
extern const std::string_view en_po;
extern const std::string_view es_po;
extern const std::string_view fr_po;
}  // namespace embedded

namespace {

std::atomic<std::uint8_t> g_language{0};

constexpr std::string_view placeholder = "{}";

std::optional<Language> language_of_code(std::string_view code) {
    if (code == "pt") return Language::Portuguese;
    if (code == "en") return Language::English;
    if (code == "es") return Language::Spanish;
    if (code == "fr") return Language::French;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::vector<std::string_view> split_pieces(std::string_view msgid) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (;;) {
        const auto at = msgid.find(placeholder, from);
        if (at == std::string_view::npos) break;
        pieces.push_back(msgid.substr(from, at - from));
        from = at + placeholder.size();
    }
    pieces.push_back(msgid.substr(from));
    return pieces;
}

// Built on first use by whichever thread translates first; a function-local
// static also keeps it safe from use during other files' static start-up.
// Index 0 (Portuguese) stays empty.
const std::array<Translations, 4>& catalogs() {
    static const std::array<Translations, 4> data = {
        Translations(),
        Translations(parse_po(embedded::en_po)),
        Translations(parse_po(embedded::es_po)),
        Translations(parse_po(embedded::fr_po)),
    };
    return data;
}

const Translations* data_for(Language lang) {
    if (lang == Language::Portuguese) return nullptr;
    return &catalogs()[static_cast<std::size_t>(lang)];
}

// Bytes of the UTF-8 character that begins `s` (1 for a stray byte).
std::size_t first_char_len(std::string_view s) {
    std::size_t n = 1;
    while (n < s.size() && n < 4 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return n;
}

constexpr std::string_view units[] = {"B", "KB", "MB", "GB", "KB/s", "MB/s", "kbps", "GHz", "ms", "s"};

// "12.5" or "12,5" at the start of `text`: where its separator is and where
// it ends.
struct Decimal {
    std::size_t separator = 0, end = 0;
};

std::optional<Decimal> leading_decimal(std::string_view text) {
    const auto digits = [&](std::size_t from) { return std::min(text.find_first_not_of("0123456789", from), text.size()); };
    const std::size_t sep = digits(0);
    if (sep == 0 || sep >= text.size() || (text[sep] != '.' && text[sep] != ',')) return std::nullopt;
    const std::size_t end = digits(sep + 1);
    if (end == sep + 1) return std::nullopt;
    return Decimal{sep, end};
}

// " MB" or " ms · …": a space, a unit, then the end or no letter.
bool starts_with_unit(std::string_view text) {
    if (!text.starts_with(' ')) return false;
    text.remove_prefix(1);
    return std::any_of(std::begin(units), std::end(units), [&](std::string_view u) {
        return text.starts_with(u) && (text.size() == u.size() || !std::isalnum(static_cast<unsigned char>(text[u.size()])));
    });
}

std::string with_separator(std::string_view text, std::size_t sep, Language lang) {
    std::string out(text);
    out[sep] = lang == Language::English ? '.' : ',';
    return out;
}

// A captured argument: a quantity of its own ("3.3 MB"), or a number that
// its template follows with a unit ("decodificação {} ms").
std::string localize_capture(std::string_view capture, std::string_view after, Language lang) {
    const auto d = leading_decimal(capture);
    if (d && d->end == capture.size() && starts_with_unit(after)) return with_separator(capture, d->separator, lang);
    return localize_quantity(capture, lang);
}

}  // namespace

std::string_view language_code(Language lang) {
    switch (lang) {
        case Language::English: return "en";
        case Language::Spanish: return "es";
        case Language::French: return "fr";
        case Language::Portuguese: break;
    }
    return "pt";
}

Language init_language(std::string_view setting) {
    auto lang = language_of_code(setting);
    if (!lang) {
        std::string tag = platform::ui_language_tag().value_or("");
        tag = tag.substr(0, tag.find_first_of("-.@_"));
        for (char& c : tag) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        lang = language_of_code(tag).value_or(Language::English);
    }
    g_language.store(static_cast<std::uint8_t>(*lang), std::memory_order_relaxed);
    return *lang;
}

Language current_language() {
    const auto v = g_language.load(std::memory_order_relaxed);
    return v <= 3 ? static_cast<Language>(v) : Language::Portuguese;
}

std::string tr(std::string_view text) {
    const auto* data = data_for(current_language());
    return data ? data->translate(text) : std::string(text);
}

std::string to_text(std::string_view s) { return std::string(s); }
std::string to_text(long long v) { return std::to_string(v); }
std::string to_text(unsigned long long v) { return std::to_string(v); }

std::string to_text(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string fill(std::string_view tmpl, std::span<const std::string> args) {
    std::string out;
    out.reserve(tmpl.size());
    std::size_t next = 0;
    for (;;) {
        const auto at = tmpl.find(placeholder);
        out.append(tmpl.substr(0, at));
        if (at == std::string_view::npos) break;
        if (next < args.size()) out.append(args[next++]);
        tmpl.remove_prefix(at + placeholder.size());
    }
    return out;
}

std::string tr_formatted(std::string_view text) {
    const auto lang = current_language();
    if (const auto* data = data_for(lang)) return data->translate_formatted(text);
    // Portuguese has no catalog of its own; any other holds its templates.
    return catalogs()[static_cast<std::size_t>(Language::English)].localize_formatted(text, lang);
}

Translations::Translations(Catalog catalog) : catalog_(std::move(catalog)) {
    for (const auto& [msgid, msgstr] : catalog_) {
        if (msgstr.empty() || msgid.find(placeholder) == std::string::npos) continue;
        Template t{&msgstr, split_pieces(msgid), 0};
        if (std::all_of(t.pieces.begin(), t.pieces.end(), [](auto p) { return p.empty(); })) continue;
        t.literal_bytes = msgid.size() - placeholder.size() * (t.pieces.size() - 1);
        templates_.push_back(std::move(t));
    }
}

const std::string* Translations::find(std::string_view text) const {
    const auto it = catalog_.find(text);
    if (it == catalog_.end() || it->second.empty()) return nullptr;
    return &it->second;
}

std::string Translations::translate(std::string_view text) const {
    const auto* found = find(text);
    return found ? *found : std::string(text);
}

// Every capture holds at least one character; a middle capture ends at the
// first occurrence of the piece after it.
std::optional<std::vector<std::string_view>> Translations::match(const Template& t, std::string_view text) {
    const auto& pieces = t.pieces;
    if (!text.starts_with(pieces.front())) return std::nullopt;
    std::string_view rest = text.substr(pieces.front().size());
    std::vector<std::string_view> captures;
    captures.reserve(pieces.size() - 1);
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const auto piece = pieces[i];
        if (piece.empty() || rest.empty()) return std::nullopt;
        const auto at = rest.find(piece, first_char_len(rest));
        if (at == std::string_view::npos) return std::nullopt;
        captures.push_back(rest.substr(0, at));
        rest.remove_prefix(at + piece.size());
    }
    const auto last = pieces.back();
    if (rest.size() <= last.size() || !rest.ends_with(last)) return std::nullopt;
    captures.push_back(rest.substr(0, rest.size() - last.size()));
    return captures;
}

const Translations::Template* Translations::best_match(std::string_view text,
                                                      std::vector<std::string_view>& captures) const {
    const Template* best = nullptr;
    for (const auto& t : templates_) {
        if (best && t.literal_bytes <= best->literal_bytes) continue;  // only a strictly better one
        if (auto found = match(t, text)) {
            best = &t;
            captures = std::move(*found);
        }
    }
    return best;
}

std::string Translations::filled(std::string_view text, Language lang, bool translated) const {
    if (translated) {
        if (const auto* found = find(text)) return *found;
    }
    std::vector<std::string_view> captures;
    const Template* best = best_match(text, captures);
    if (!best) return localize_quantity(text, lang);

    std::vector<std::string> args;
    args.reserve(captures.size());
    for (auto c : captures) {
        const auto* found = translated ? find(c) : nullptr;
        args.push_back(found ? *found : localize_capture(c, best->pieces[args.size() + 1], lang));
    }
    if (translated) return fill(*best->translation, args);
    std::string out(best->pieces.front());
    for (std::size_t i = 0; i < args.size(); ++i) out.append(args[i]).append(best->pieces[i + 1]);
    return out;
}

std::string Translations::translate_formatted(std::string_view text) const {
    return filled(text, current_language(), true);
}

std::string Translations::localize_formatted(std::string_view text, Language lang) const {
    return filled(text, lang, false);
}

std::string plain_decimal(double value, int decimals) {
    // Enough room for any double in fixed notation; past 30 digits a
    // double carries no information anyway.
    char buf[400];
    const int precision = std::clamp(decimals, 0, 30);
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

std::string format_decimal(double value, int decimals) { return format_decimal(value, decimals, current_language()); }

std::string format_decimal(double value, int decimals, Language lang) {
    std::string out = plain_decimal(value, decimals);
    if (lang != Language::English) std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

namespace {

std::string size_mib(std::uint64_t bytes, Language lang) {
    constexpr std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
    if (bytes < kib) return std::to_string(bytes) + " B";
    if (bytes < mib) return format_decimal(static_cast<double>(bytes) / static_cast<double>(kib), 0, lang) + " KB";
    if (bytes < gib) return format_decimal(static_cast<double>(bytes) / static_cast<double>(mib), 1, lang) + " MB";
    return format_decimal(static_cast<double>(bytes) / static_cast<double>(gib), 2, lang) + " GB";
}

}  // namespace

std::string format_size_mib(std::uint64_t bytes) { return size_mib(bytes, current_language()); }
std::string plain_size_mib(std::uint64_t bytes) { return size_mib(bytes, Language::English); }

std::string localize_quantity(std::string_view text, Language lang) {
    const auto d = leading_decimal(text);
    const auto unit = d ? text.substr(d->end) : std::string_view();
    if (!d || !starts_with_unit(unit) ||
        std::find(std::begin(units), std::end(units), unit.substr(1)) == std::end(units))
        return std::string(text);
    return with_separator(text, d->separator, lang);
}

std::string localize_site_url(std::string_view address) { return localize_site_url(address, owner::texts().site); }

std::string localize_site_url(std::string_view address, std::string_view site_root) {
    const auto lang = current_language();
    if (lang == Language::Portuguese || site_root.empty() || !address.starts_with(site_root))
        return std::string(address);
    std::string out(site_root);
    out.append(language_code(lang));
    out.push_back('/');
    out.append(address.substr(site_root.size()));
    return out;
}

std::string licence_file_name() {
    const auto lang = current_language();
    if (lang == Language::Portuguese) return "LICENSE.txt";
    return "LICENSE." + std::string(language_code(lang)) + ".txt";
}

std::string licence_address() { return localize_site_url(owner::texts().terms); }

Catalog parse_po(std::string_view text) {
    Catalog catalog;
    std::optional<std::string> msgid;
    std::optional<std::string> msgstr;
    enum class Field { None, Id, Str } last = Field::None;

    const auto finish = [&] {
        if (msgid && msgstr && !msgid->empty()) catalog.insert_or_assign(std::move(*msgid), std::move(*msgstr));
        msgid.reset();
        msgstr.reset();
        last = Field::None;
    };

    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;

        if (line.starts_with("msgid ")) {
            finish();
            msgid = unquote_po_string(line.substr(6)).value_or("");
            last = Field::Id;
        } else if (line.starts_with("msgstr ")) {
            msgstr = unquote_po_string(line.substr(7)).value_or("");
            last = Field::Str;
        } else if (line.front() == '"') {
            const auto part = unquote_po_string(line);
            if (!part) continue;
            if (last == Field::Id) msgid->append(*part);
            if (last == Field::Str) msgstr->append(*part);
        } else {
            // msgctxt, msgid_plural, msgstr[n]: not used by this program.
            last = Field::None;
        }
    }
    finish();
    return catalog;
}

std::optional<std::string> unquote_po_string(std::string_view quoted) {
    quoted = trim(quoted);
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    const auto inner = quoted.substr(1, quoted.size() - 2);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i == inner.size()) break;  // a lone backslash before the closing quote
        switch (inner[i]) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            default: out.push_back(inner[i]); break;
        }
    }
    return out;
}

void init_catalogs() { (void)catalogs(); }

}  // namespace torvi::i18n
