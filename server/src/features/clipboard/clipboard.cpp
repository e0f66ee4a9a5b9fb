#include "features/clipboard/clipboard.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "base/utf8.hpp"
#include "base/version.hpp"
#include "base/worker.hpp"
#include "desktop/clipimg.hpp"
#include "features/desktop_services.hpp"
#include "link/linkstate.hpp"
#include "link/transfer.hpp"

namespace torvi::features {

namespace {

namespace sealed = protocol::sealed;

}  // namespace

void ClipboardFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    clip_auto_ = settings::load().clip_auto;
    auto [tx, rx] = chan::unbounded<Answer>();
    answers_tx_ = std::move(tx);
    answers_ = std::move(rx);
    routes.sealed(sealed::clip_text,
                  {Access::PairedSession, [this](auto d, auto) { clip_from_phone(d, false); }});
    routes.sealed(sealed::clip_text_sensitive,
                  {Access::PairedSession, [this](auto d, auto) { clip_from_phone(d, true); }});
    routes.sealed(sealed::clip_request, {Access::PairedSession, [this](auto, auto) { on_clip_request(); }});

    routes.command<ui::cmd::SetClipAuto>([this](const ui::cmd::SetClipAuto& cmd, Clock::time_point) {
        settings::set_clip_auto(cmd.on);
        clip_auto_ = cmd.on;
    });
    routes.command<ui::cmd::SendClipboard>(
        [this](const ui::cmd::SendClipboard&, Clock::time_point) { send_clipboard(); });
}

void ClipboardFeature::start(StartContext&, Features&) {
    auto [text_tx, text_rx] = chan::bounded<std::string>(clipboard::text_capacity);
    auto [img_tx, img_rx] = chan::bounded<clipimg::SavedImage>(clipboard::image_capacity);
    texts = std::move(text_rx);
    images = std::move(img_rx);
    clipboard::spawn_clipboard_thread({std::move(text_tx), std::move(img_tx)});
}

void ClipboardFeature::ring_on(const std::shared_ptr<chan::Bell>& bell) {
    texts.ring_on(bell);
    images.ring_on(bell);
    answers_.ring_on(bell);
}

void ClipboardFeature::periodic(Clock::time_point now) {
    // Read by the watcher.
    clipboard::send_images.store(clip_auto_ && link::is_connected(*core_->link()) &&
                                 core_->phone_app_version() >= version::app_link_features);
    take_answers();
    take_clipboard();
    pace_fragments(now);
}

std::optional<Clock::time_point> ClipboardFeature::next_due(Clock::time_point) const {
    if (fragments_.empty()) return std::nullopt;
    return next_fragments_;
}

bool ClipboardFeature::paired() const {
    const SessionView* s = core_->phone_session();
    return s && s->paired;
}

void ClipboardFeature::clip_from_phone(protocol::ByteView d, bool sensitive) {
    auto text = protocol::reassemble_fragment(clip_assembly_, d);
    if (!text) return;
    next_write_ = {std::move(*text), sensitive};
    if (!writing_) write_next();
}

// The GUI thread places the text; its answer comes back as a message.
void ClipboardFeature::write_next() {
    if (!next_write_) return;
    auto [text, sensitive] = std::move(*next_write_);
    next_write_.reset();
    writing_ = true;
    const std::size_t chars = utf8::char_count(text);
    core_->desktop_services().clipboard->set_text_async(
        std::move(text), sensitive, [tx = answers_tx_, chars](bool ok) { (void)tx.send(Written{chars, ok}); });
    take_answers();  // a desktop that answers at once
}

void ClipboardFeature::take_answers() {
    while (auto a = answers_.try_recv()) {
        if (const auto* w = std::get_if<Written>(&*a)) {
            writing_ = false;
            log::append("[CLIP] celular -> PC (" + std::to_string(w->chars) + " caracteres, " +
                        (w->ok ? "ok" : "falhou") + ")");
            write_next();
        } else if (auto* r = std::get_if<Read>(&*a)) {
            reading_ = false;
            if (r->text && (r->text->empty() || r->text->size() > clipboard::max_text)) r->text.reset();
            send_clipboard_with(r->text);
        } else if (const auto* i = std::get_if<ImageRead>(&*a)) {
            send_clipboard_image(*i);
        }
    }
}

void ClipboardFeature::on_clip_request() {
    // A new id: a phone keeping the last text by id and length would
    // otherwise show the previous text when the new one is as long.
    if (last_clip_text_) send_long_text(*last_clip_text_);
}

void ClipboardFeature::take_clipboard() {
    const bool images_wanted = clipboard::send_images.load();
    while (auto image = images.try_recv()) {
        if (!images_wanted) clipimg::discard_async(image->path);
        if (!images_wanted || !queue_clipboard_image(*image)) continue;
        log::append("[CLIP] imagem PC -> celular (" + std::to_string(image->size) + " bytes)");
    }
    while (auto t = texts.try_recv()) {
        last_clip_text_ = std::move(*t);
        if (clip_auto_ && paired()) {
            send_long_text(*last_clip_text_);
            log::append("[CLIP] PC -> celular (" + std::to_string(utf8::char_count(*last_clip_text_)) + " caracteres)");
        }
    }
}

// A newer text replaces what is left of the one going out: the phone's
// assembly would drop it for the newer id anyway.
void ClipboardFeature::send_fragments(std::uint32_t id, std::string_view text) {
    const auto all = protocol::split_fragments(id, text);
    fragments_.assign(all.begin(), all.end());
    pace_fragments(Clock::now());
}

void ClipboardFeature::pace_fragments(Clock::time_point now) {
    if (fragments_.empty() || now < next_fragments_) return;
    if (!paired()) {
        fragments_.clear();
        return;
    }
    for (std::size_t i = 0; i < fragments_per_step && !fragments_.empty(); ++i) {
        core_->send_sealed(sealed::clip_text, fragments_.front());
        fragments_.pop_front();
    }
    next_fragments_ = now + fragment_step;
}

void ClipboardFeature::send_long_text(std::string_view text) { send_fragments(++long_message_id_, text); }

bool ClipboardFeature::queue_clipboard_image(const clipimg::SavedImage& image) {
    if (link::queue_file(*core_->link(), link::SendEntry{image.path, "copia.png", true, link::fileclass::clipboard}))
        return true;
    clipimg::discard_async(image.path);
    return false;
}

// The clipboard is read on the GUI thread; the rest follows its answer.
void ClipboardFeature::send_clipboard() {
    if (reading_) return;  // the answer on its way serves this request too
    reading_ = true;
    core_->desktop_services().clipboard->get_text_async(
        [tx = answers_tx_](std::optional<std::string> text) { (void)tx.send(Read{std::move(text)}); });
    take_answers();
}

void ClipboardFeature::send_clipboard_with(const std::optional<std::string>& current) {
    if (!current && link::is_connected(*core_->link()) && core_->phone_app_version() >= version::app_link_features) {
        clipboard_image(
            [tx = answers_tx_](std::optional<protocol::Bytes> png) {
                (void)tx.send(ImageRead{png.has_value(), png ? clipimg::save_image(*png) : std::nullopt});
            });
        take_answers();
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

void ClipboardFeature::send_clipboard_image(const ImageRead& image) {
    if (!image.found) {
        appstate::push_activity(appstate::kind::failure, std::string(i18n::tr_noop("Área de transferência do PC vazia")));
        return;
    }
    if (!image.saved || !queue_clipboard_image(*image.saved)) return;
    appstate::push_activity(appstate::kind::sent, i18n::fill(i18n::tr_noop("Imagem da área de transferência enviada ({})"),
                                                             i18n::plain_size_mib(image.saved->size)));
}

void ClipboardFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    s.clip_auto_failure = worker::first_failure({clipboard::clipboard_thread_name, clipimg::image_thread_name});
}

}  // namespace torvi::features
