#include "features/copylink/copied_link.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/utf8.hpp"
#include "base/weblink.hpp"
#include "desktop/deck.hpp"
#include "link/kinds.hpp"
#include "link/link.hpp"
#include "link/linkstr.hpp"

#include <string_view>

namespace torvi::copylink {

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

void add_link_events(features::Registry& routes, const std::shared_ptr<const Context>& ctx) {
    routes.link_event<link::feature::PhoneLink>([ctx](const link::feature::PhoneLink& l) {
        const std::string_view text = utf8::trim(l.url);
        const auto url = weblink::find_url(text);
        if (!url || *url != text) return;
        deck::DeckServices services;
        services.open = ctx->open;
        const auto r = deck::run_action(2, *url, services);
        if (r.ok)
            appstate::push_activity(appstate::kind::info,
                                    i18n::fill(i18n::tr_noop("Link do celular aberto: {}"), weblink::host_part(*url)));
        else
            appstate::push_activity(appstate::kind::failure, r.text);
    });
    routes.link_event<link::feature::PcLinkRequest>([ctx](const link::feature::PcLinkRequest&) {
        const std::uint32_t version = ctx->app_version ? ctx->app_version() : 0;
        const auto r = open_copied_link_on_phone(*ctx->link, *ctx->clipboard, version);
        if (r) return;
        protocol::Bytes payload{2, 0};
        linkstr::write_str(payload, r.error());
        (void)link::send(*ctx->link, link::byte(link::LinkKind::RequestAnswer), std::move(payload));
    });
}

}  // namespace torvi::copylink
