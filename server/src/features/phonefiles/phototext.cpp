#include "features/phonefiles/phototext.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "base/utf8.hpp"
#include "desktop/clipboard.hpp"
#include "desktop/notify.hpp"
#include "link/kinds.hpp"
#include "link/linkstr.hpp"
#include "platform/image.hpp"
#include "platform/ocr.hpp"

#include <system_error>

namespace torvi::phototext {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view unavailable_text = i18n::tr_noop("OCR indisponível ({}) — instale os dados do tesseract para o idioma");
constexpr std::string_view no_text_found_text = i18n::tr_noop("nenhum texto encontrado na foto");

std::string unavailable(const std::string& why) { return i18n::fill(unavailable_text, why); }

// The first `n` characters (code points) of a valid UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t taken = 0; i < s.size() && taken < n; ++taken) i += std::max<std::size_t>(1, utf8::decode_one(s, i).len);
    return s.substr(0, i);
}

}  // namespace

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    return std::string(utf8::trim(out));
}

std::expected<std::string, std::string> recognize(const fs::path& photo) {
    const auto languages = platform::session_ocr_languages();
    if (!languages) return std::unexpected(unavailable(languages.error()));
    const auto picture = platform::load_gray_upright(photo, max_side);
    if (!picture) return std::unexpected(unavailable(picture.error()));
    const auto lines = platform::recognize_lines(*picture, *languages);
    if (!lines) return std::unexpected(unavailable(lines.error()));
    std::string text = join_lines(*lines);
    if (text.empty()) return std::unexpected(std::string(no_text_found_text));
    return text;
}

void read_photo(link::LinkState& link, platform::Clipboard& clip, const fs::path& photo, notify::Toasts& toasts) {
    std::error_code ec;
    const auto bytes = fs::file_size(photo, ec);
    const std::uint64_t size = ec ? 0 : bytes;
    auto result = recognize(photo);
    fs::remove(photo, ec);
    if (result) {
        // Recogniser output is not trusted to be valid UTF-8.
        *result = utf8::sanitize(*result);
        (void)clipboard::make_clipboard(std::shared_ptr<platform::Clipboard>(&clip, [](platform::Clipboard*) {}))
            ->set_text(*result, false);
        toasts.build_toast(i18n::tr("Texto da foto copiado"), first_chars(*result, toast_chars),
                           i18n::tr("Ctrl+V para colar"), true, std::nullopt, false);
        appstate::push_activity(appstate::kind::done, i18n::fill(i18n::tr_noop("Foto → texto copiado ({} caracteres)"),
                                                                 utf8::char_count(*result)));
    } else {
        appstate::push_activity(appstate::kind::failure, i18n::fill(i18n::tr_noop("Foto → texto: {}"), result.error()));
    }
    appstate::update_history(appstate::TransferRecord{
        i18n::tr("Foto → texto"), clock::local_timestamp().time,
        result ? std::string(i18n::tr_noop("Texto copiado")) : std::string(i18n::tr_noop("Sem texto")), std::nullopt,
        size, true, result.has_value()});
    protocol::Bytes payload{1, static_cast<std::uint8_t>(result ? 1 : 0)};
    linkstr::write_str(payload, result ? *result : result.error());
    (void)link::send(link, link::byte(link::LinkKind::RequestAnswer), std::move(payload));
}

}  // namespace torvi::phototext
