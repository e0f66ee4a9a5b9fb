#include "features/clipboard/clipboard.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "base/utf8.hpp"
#include "base/version.hpp"
#include "features/desktop_services.hpp"
#include "link/linkstate.hpp"
#include "link/transfer.hpp"
#include "platform/folders.hpp"

#include <fstream>

namespace torvi::features {

namespace {

namespace sealed = protocol::sealed;

bool write_file(const std::filesystem::path& path, const protocol::Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

void ClipboardFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    clip_auto_ = settings::load().clip_auto;
    const std::size_t fragment = protocol::fragment_header_size;
    routes.sealed(sealed::clip_text,
                  {Access::PairedSession, fragment, [this](auto d, auto) { clip_from_phone(d, false); }});
    routes.sealed(sealed::clip_text_sensitive,
                  {Access::PairedSession, fragment, [this](auto d, auto) { clip_from_phone(d, true); }});
    routes.sealed(sealed::clip_request, {Access::PairedSession, 0, [this](auto, auto) { on_clip_request(); }});

    routes.command<ui::cmd::SetClipAuto>([this](const ui::cmd::SetClipAuto& cmd, Clock::time_point) {
        settings::set_clip_auto(cmd.on);
        clip_auto_ = cmd.on;
    });
    routes.command<ui::cmd::SendClipboard>(
        [this](const ui::cmd::SendClipboard&, Clock::time_point) { send_clipboard(); });
}

void ClipboardFeature::start(StartContext&, Features&) {
    auto [text_tx, text_rx] = chan::bounded<std::string>(clipboard::text_capacity);
    auto [img_tx, img_rx] = chan::bounded<protocol::Bytes>(clipboard::image_capacity);
    texts = std::move(text_rx);
    images = std::move(img_rx);
    clipboard::spawn_clipboard_thread(std::move(text_tx), std::move(img_tx));
}

void ClipboardFeature::ring_on(const std::shared_ptr<chan::Bell>& bell) {
    texts.ring_on(bell);
    images.ring_on(bell);
}

void ClipboardFeature::periodic(Clock::time_point) {
    // Read by the watcher.
    clipboard::send_images.store(clip_auto_ && link::is_connected(*core_->link()) &&
                                 core_->phone_app_version() >= version::app_link_features);
    take_clipboard();
}

bool ClipboardFeature::paired() const {
    const SessionView* s = core_->phone_session();
    return s && s->paired;
}

void ClipboardFeature::clip_from_phone(protocol::ByteView d, bool sensitive) {
    auto text = protocol::reassemble_fragment(clip_assembly_, d);
    if (!text) return;
    const bool ok = core_->desktop_services().clipboard->set_text(*text, sensitive);
    log::append("[CLIP] celular -> PC (" + std::to_string(utf8::char_count(*text)) + " caracteres, " +
                (ok ? "ok" : "falhou") + ")");
}

void ClipboardFeature::on_clip_request() {
    // A new id: a phone keeping the last text by id and length would
    // otherwise show the previous text when the new one is as long.
    if (last_clip_text_) send_long_text(*last_clip_text_);
}

void ClipboardFeature::take_clipboard() {
    const bool images_wanted = clipboard::send_images.load();
    while (auto png = images.try_recv()) {
        if (!images_wanted || !queue_clipboard_image(*png)) continue;
        log::append("[CLIP] imagem PC -> celular (" + std::to_string(png->size()) + " bytes)");
    }
    while (auto t = texts.try_recv()) {
        last_clip_text_ = std::move(*t);
        if (clip_auto_ && paired()) {
            send_long_text(*last_clip_text_);
            log::append("[CLIP] PC -> celular (" + std::to_string(utf8::char_count(*last_clip_text_)) + " caracteres)");
        }
    }
}

void ClipboardFeature::send_fragments(std::uint32_t id, std::string_view text) {
    for (const auto& f : protocol::split_fragments(id, text)) core_->send_sealed(sealed::clip_text, f);
}

void ClipboardFeature::send_long_text(std::string_view text) { send_fragments(++long_message_id_, text); }

std::optional<std::string> ClipboardFeature::clipboard_text_if_any() {
    return clipboard::clipboard_text_if_any(*core_->desktop_services().clipboard);
}

bool ClipboardFeature::queue_clipboard_image(const protocol::Bytes& png) {
    ++clip_image_counter_;
    const auto dir = platform::temp_folder();
    if (!dir) return false;
    const auto path = *dir / i18n::fill("copia-{}.png", clip_image_counter_);
    if (!write_file(path, png)) return false;
    return link::queue_file(*core_->link(), link::SendEntry{path, "copia.png", true, link::fileclass::clipboard});
}

void ClipboardFeature::send_clipboard() {
    const auto current = clipboard_text_if_any();
    if (!current && link::is_connected(*core_->link()) && core_->phone_app_version() >= version::app_link_features) {
        const auto png = core_->desktop_services().clipboard_image();
        if (!png) {
            appstate::push_activity(appstate::kind::failure,
                                    std::string(i18n::tr_noop("Área de transferência do PC vazia")));
            return;
        }
        if (!queue_clipboard_image(*png)) return;
        appstate::push_activity(appstate::kind::sent,
                                i18n::fill(i18n::tr_noop("Imagem da área de transferência enviada ({})"),
                                           i18n::format_size_mib(png->size())));
        return;
    }
    const std::optional<std::string> text = last_clip_text_ ? last_clip_text_ : current;
    if (!text) {
        appstate::push_activity(appstate::kind::failure,
                                std::string(i18n::tr_noop("Área de transferência do PC vazia")));
    } else if (paired()) {
        send_long_text(*text);
        appstate::push_activity(
            appstate::kind::sent,
            i18n::fill(i18n::tr_noop("Área de transferência enviada ({} caracteres)"), utf8::char_count(*text)));
    } else {
        appstate::push_activity(appstate::kind::failure,
                                std::string(i18n::tr_noop("Conecte e pareie o celular para enviar a cópia")));
    }
}

}  // namespace torvi::features
