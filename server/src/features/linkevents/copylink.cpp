#include "features/linkevents/copylink.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/weblink.hpp"
#include "link/kinds.hpp"
#include "link/linkstr.hpp"

#include <string_view>

namespace torvi::linkwin {

namespace {

constexpr std::size_t max_clip_text = 262'144;
constexpr std::size_t max_shown_link = 120;  // bytes

// The whole link without its scheme, cut at a character for the line.
std::string shown_link(std::string_view url) {
    if (const auto at = url.find("://"); at != std::string_view::npos) url.remove_prefix(at + 3);
    if (url.size() <= max_shown_link) return std::string(url);
    std::size_t n = max_shown_link;
    while (n > 0 && (static_cast<unsigned char>(url[n]) & 0xC0) == 0x80) --n;
    return std::string(url.substr(0, n)) + "…";
}

}  // namespace

std::expected<void, std::string> can_open_copied_link(link::LinkState& link, std::uint32_t app_version_code) {
    if (!link::is_connected(link)) return std::unexpected(std::string(i18n::tr_noop("Celular não conectado")));
    if (app_version_code < 2'019'000)
        return std::unexpected(std::string(i18n::tr_noop("Atualize o Torvi no celular")));
    return {};
}

std::expected<std::string, std::string> open_link_of_text(const std::optional<std::string>& text,
                                                          const link::Post& post) {
    std::optional<std::string> url;
    if (text && !text->empty() && text->size() <= max_clip_text) url = weblink::find_url(*text);
    if (!url) return std::unexpected(std::string(i18n::tr_noop("Nenhum link copiado no PC")));
    protocol::Bytes payload;
    linkstr::write_str(payload, *url);
    if (!post(link::LinkMessage{link::byte(link::LinkKind::PhoneAction), std::move(payload)}))
        return std::unexpected(std::string(i18n::tr_noop("Celular ocupado, tente de novo")));
    const std::string rest = shown_link(*url);
    appstate::push_activity(appstate::kind::info, i18n::fill(i18n::tr_noop("Link aberto no celular: {}"), rest));
    return i18n::fill("Link aberto no celular: {}", rest);
}

std::expected<std::string, std::string> open_copied_link_on_phone(link::LinkState& link, clipboard::Clipboard& clip,
                                                                  std::uint32_t app_version_code) {
    if (auto ok = can_open_copied_link(link, app_version_code); !ok) return std::unexpected(ok.error());
    return open_link_of_text(clip.get_text(), link::post_waiting(link));
}

}  // namespace torvi::linkwin
