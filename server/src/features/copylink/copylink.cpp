#include "features/copylink/copylink.hpp"

#include "base/i18n.hpp"
#include "features/desktop_services.hpp"
#include "features/copylink/copied_link.hpp"
#include "platform/process.hpp"

namespace torvi::features {

void CopiedLinkFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    auto [tx, rx] = chan::unbounded<std::optional<std::string>>();
    texts_tx_ = std::move(tx);
    texts_ = std::move(rx);
    routes.command<ui::cmd::OpenCopiedLinkOnPhone>(
        [this](const ui::cmd::OpenCopiedLinkOnPhone&, Clock::time_point) { open_on_phone(); });
    copylink::add_link_events(routes, from_phone_);
}

void CopiedLinkFeature::start(StartContext& ctx, Features&) {
    from_phone_->link = ctx.link;
    from_phone_->clipboard = core_->desktop_services().clipboard;
    from_phone_->app_version = ctx.app_version_code;
    from_phone_->open = platform::open_with_default;
}

void CopiedLinkFeature::ring_on(const std::shared_ptr<chan::Bell>& bell) {
    texts_.ring_on(bell);
    outbox_.ring_on(bell);
}

void CopiedLinkFeature::periodic(Clock::time_point) {
    take_answers();
    outbox_.flush(*core_->link());
}

void CopiedLinkFeature::open_on_phone() {
    if (auto ok = copylink::can_open_copied_link(*core_->link(), core_->phone_app_version()); !ok) {
        failed(ok.error());
        return;
    }
    if (reading_) return;  // the text on its way serves this request too
    reading_ = true;
    core_->desktop_services().clipboard->get_text_async(
        [tx = texts_tx_](std::optional<std::string> text) { (void)tx.send(std::move(text)); });
    take_answers();  // a desktop that answers at once
}

void CopiedLinkFeature::take_answers() {
    while (auto text = texts_.try_recv()) {
        reading_ = false;
        if (auto r = copylink::open_link_of_text(*text, link::post_to(outbox_, *core_->link())); !r) failed(r.error());
    }
}

void CopiedLinkFeature::failed(const std::string& error) {
    core_->desktop_services().toast(i18n::tr("Abrir no celular"), i18n::tr_formatted(error),
                                    i18n::tr("Copie um link http(s) no PC"));
}

}  // namespace torvi::features
