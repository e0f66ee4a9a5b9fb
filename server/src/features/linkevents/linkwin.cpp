#include "features/linkevents/linkwin.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "base/utf8.hpp"
#include "base/utf8_bytes.hpp"
#include "base/weblink.hpp"
#include "base/worker.hpp"
#include "desktop/deck.hpp"
#include "features/linkevents/copylink.hpp"
#include "features/linkevents/phonefiles.hpp"
#include "features/linkevents/phonenotif.hpp"
#include "link/kinds.hpp"
#include "link/link.hpp"
#include "link/linkstr.hpp"
#include "link/transfer.hpp"
#include "platform/process.hpp"
#include "ui/ui.hpp"

#include <cstdio>
#include <system_error>
#include <thread>
#include <type_traits>

namespace torvi::linkwin {
namespace {

// Consecutive backed-up photos share one activity line.
void note_backup(std::uint64_t size) {
    std::string time = clock::local_timestamp().time;
    appstate::with_state([&](appstate::AppState& st) {
        if (st.backup && !st.activity.empty()) {
            st.backup->photos += 1;
            st.backup->bytes += size;
            auto& line = st.activity.front();
            line.time = std::move(time);
            line.text = i18n::fill(i18n::tr_noop("Backup: {} fotos ({})"), st.backup->photos, i18n::plain_size_mib(st.backup->bytes));
        } else {
            st.backup = appstate::BackupSummary{1, size};
            st.activity.push_front(appstate::ActivityEntry{
                std::move(time), i18n::fill(i18n::tr_noop("Backup: 1 foto ({})"), i18n::plain_size_mib(size)), appstate::kind::backup});
            appstate::trim_activity(st);
        }
        appstate::activity_changes.fetch_add(1);
    });
}

// A new activity line is also what makes the folder statistics rescan.
void note_received(const link::feature::FileReceived& f) {
    const std::string name = utf8::from_utf8_lossy(std::string_view(f.path.filename().native()));
    if (f.file_class == link::fileclass::backup) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(f.path, ec);
        note_backup(ec ? 0 : size);
        log::append("[LINK] recebido: " + name);
    } else if (f.file_class == link::fileclass::ordinary || f.file_class == link::fileclass::gallery ||
               f.file_class >= link::fileclass::first_other) {
        appstate::push_activity(appstate::kind::file, i18n::fill(i18n::tr_noop("Recebido: {}"), name));
    }
}

}  // namespace

void restore_clipboard_after_code(clipboard::Clipboard& clip, const std::string& code,
                                  const std::optional<std::string>& previous, const std::function<void()>& wait) {
    wait();
    const auto now = clipboard::clipboard_text_if_any(clip);
    if (!now || *now != code) return;
    if (previous)
        (void)clip.set_text(*previous, false);
    else
        (void)clip.clear();
}

bool start_code_restore(std::shared_ptr<clipboard::Clipboard> clip, std::string code,
                        std::optional<std::string> previous, std::function<void(std::chrono::seconds)> sleep) {
    if (!sleep) sleep = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };
    try {
        std::thread([clip = std::move(clip), code = std::move(code), previous = std::move(previous),
                     sleep = std::move(sleep)] {
            restore_clipboard_after_code(*clip, code, previous, [&] { sleep(code_restore_delay); });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void send_toast_action(link::LinkState& link, const notify::ToastAction& action, notify::Toasts& toasts) {
    if (const auto* b = std::get_if<notify::action::Button>(&action)) {
        protocol::Bytes payload;
        linkstr::write_str(payload, b->key);
        payload.push_back(b->index);
        if (!link::send(link, link::byte(link::LinkKind::NotificationButton), std::move(payload)))
            appstate::push_activity(appstate::kind::failure,
                                    std::string(i18n::tr_noop("Botão não enviado: celular desconectado")));
        return;
    }
    if (const auto* o = std::get_if<notify::action::Open>(&action)) {
        const auto n = appstate::find_notification_by_key(o->key);
        ui::show_conversation(n ? std::optional<std::uint64_t>(n->id) : std::nullopt, o->activation_token);
        return;
    }
    const auto& r = std::get<notify::action::Reply>(action);
    const auto n = appstate::find_notification_by_key(r.key);
    if (!n) {
        appstate::push_activity(
            appstate::kind::failure,
            std::string(
                i18n::tr_noop("Resposta não enviada: essa conversa mudou no celular. Responda pela página Mensagens")));
        toasts.build_toast(i18n::tr("Resposta não enviada"), i18n::tr("Essa conversa mudou no celular"),
                           i18n::tr("Torvi Server → Mensagens"), true, std::nullopt, false);
        return;
    }
    if (!link::send_notification_reply(link, n->id, r.text))
        appstate::push_activity(appstate::kind::failure,
                                std::string(i18n::tr_noop("Resposta não enviada: celular desconectado")));
}

notify::ActionCallback toast_action_sender(std::shared_ptr<link::LinkState> link) {
    return [link = std::move(link)](const notify::ToastAction& a) { send_toast_action(*link, a); };
}

void clean_open_folder(const std::filesystem::path& dir, std::filesystem::file_time_type now) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_directory(e)) continue;
        const auto written = it->last_write_time(e);
        if (e || now < written || now - written <= std::chrono::seconds(86'400)) continue;
        std::filesystem::remove(it->path(), e);
    }
}

namespace {

struct Features {
    FeaturesContext& ctx;  // outlives a failed run, for the next
    std::uint8_t last_call = 0;
    bool call_paused = false;  // how the current call began: paused media, else lowered sound

    phonenotif::Context notif() const {
        return {ctx.link, ctx.clipboard, ctx.toasts, ctx.pc_mode ? ctx.pc_mode() : std::uint8_t{0}, ctx.sleep};
    }

    void log_line(const std::string& line) const {
        log::append(line);
        if (ctx.debug) std::printf("%s\n", line.c_str());
    }

    void call_effects(bool active, bool with_line) {
        if (call_paused) {
            (void)ctx.media.offer(media::MediaCommand{media::msg::CallPause{active}}, media::msg::offer_rule);
            if (with_line)
                appstate::push_activity(appstate::kind::notice,
                                        active ? std::string(i18n::tr_noop("Ligação no celular: mídia do PC pausada"))
                                               : std::string(i18n::tr_noop("Ligação encerrada: mídia do PC retomada")));
        } else {
            (void)ctx.mixer.offer(mixer::MixerCommand{mixer::msg::CallVolume{active}}, mixer::msg::offer_rule);
            if (with_line)
                appstate::push_activity(appstate::kind::notice,
                                        active ? std::string(i18n::tr_noop("Ligação no celular: som do PC abaixado"))
                                               : std::string(i18n::tr_noop("Ligação encerrada: som do PC de volta")));
        }
    }

    void on_call_state(std::uint8_t s) {
        if (s != 1) ctx.toasts->hide_call_toast();
        if (s == last_call) return;
        const bool active = s != 0, was_active = last_call != 0;
        if (active != was_active) {
            const auto set = settings::load();
            if (set.call_duck) {
                if (active) call_paused = set.call_pause;
                call_effects(active, true);
            }
        }
        last_call = s;
    }

    void on_link_state(bool connected) {
        if (connected) {
            const std::uint8_t mode = ctx.pc_mode ? ctx.pc_mode() : 0;
            (void)link::send(*ctx.link, link::byte(link::LinkKind::PcMode), {mode});
            log_line("[LINK] conectado");
            return;
        }
        if (ctx.link_lost) ctx.link_lost();
        mirror::phone_control_ready.store(false);
        ctx.toasts->hide_call_toast();
        if (last_call != 0) {
            call_effects(false, false);
            last_call = 0;
        }
        log_line("[LINK] desconectado");
    }

    void on_screen_shown(const link::feature::PhoneScreenShown& s) const {
        if (!s.shown) {
            (void)ctx.mirror.send(mirror::msg::Close{});
            return;
        }
        if (!mirror::window_open.load())
            appstate::push_activity(appstate::kind::info, std::string(i18n::tr_noop("Tela do celular aberta no PC")));
        (void)ctx.mirror.send(mirror::msg::Open{s.width, s.height});
    }

    void on_control_state(const link::feature::PhoneControlState& c) const {
        mirror::phone_control_ready.store(c.available);
        mirror::set_phone_control_hint(c.hint);
    }

    void on_phone_link(const link::feature::PhoneLink& l) const {
        const std::string_view text = utf8::trim(l.url);
        const auto url = weblink::find_url(text);
        if (!url || *url != text) return;
        deck::DeckServices services;
        services.open = ctx.open;
        const auto r = deck::run_action(2, *url, services);
        if (r.ok)
            appstate::push_activity(appstate::kind::info,
                                    i18n::fill(i18n::tr_noop("Link do celular aberto: {}"), weblink::host_part(*url)));
        else
            appstate::push_activity(appstate::kind::failure, r.text);
    }

    void on_pc_link_request() const {
        const auto r = open_copied_link_on_phone(*ctx.link, *ctx.clipboard, ctx.app_version ? ctx.app_version() : 0);
        if (r) return;
        protocol::Bytes payload{2, 0};
        linkstr::write_str(payload, r.error());
        (void)link::send(*ctx.link, link::byte(link::LinkKind::RequestAnswer), std::move(payload));
    }

    void on_file_sent(const link::feature::FileSent& f) const {
        if (f.destination == 0)
            ctx.toasts->build_toast(i18n::tr("Enviado ao celular"), f.name, i18n::tr("Downloads/Torvi no celular"), true,
                                    std::nullopt, false);
        if (f.destination == 2)
            appstate::push_activity(appstate::kind::shared,
                                    std::string(i18n::tr_noop("Print do PC salvo na galeria do celular")));
        else
            appstate::push_activity(appstate::kind::sent, i18n::fill(i18n::tr_noop("Enviado ao celular: {}"), f.name));
        appstate::update_history(
            {f.name, clock::local_timestamp().time,
             f.destination == 2 ? std::string(i18n::tr_noop("Na galeria")) : std::string(i18n::tr_noop("Enviado")),
             std::nullopt, f.size, false, true});
    }

    // Ordinary files; the special classes have their own handlers.
    void on_file_received(const link::feature::FileReceived& f) const {
        note_received(f);
        namespace fc = link::fileclass;
        if (f.file_class != fc::ordinary && f.file_class != fc::gallery && f.file_class < fc::first_other) return;
        const std::string name = utf8::from_utf8_lossy(std::string_view(f.path.filename().native()));
        ctx.toasts->build_toast(i18n::tr("Arquivo recebido do celular"), name, f.path.parent_path().string(), true,
                                std::nullopt, false);
        std::error_code ec;
        const auto size = std::filesystem::file_size(f.path, ec);
        appstate::update_history({name, clock::local_timestamp().time, std::string(i18n::tr_noop("Salvo")), f.path,
                                  ec ? 0 : size, true, true});
    }

    void on_transfer_failed(const link::feature::TransferFailed& f) const {
        appstate::update_history({f.name.empty() ? i18n::tr("arquivo") : f.name, clock::local_timestamp().time,
                                  f.reason, std::nullopt, 0, f.incoming, false});
    }

    void handle(link::FeatureEvent& ev) {
        namespace f = link::feature;
        std::visit(
            [&]<class E>(E& e) {
                if constexpr (std::is_same_v<E, f::Notification>) phonenotif::on_notification(notif(), e);
                else if constexpr (std::is_same_v<E, f::PhoneFolderListing>) { if (ctx.folder_listing) ctx.folder_listing(e); }
                else if constexpr (std::is_same_v<E, f::PhoneControlState>) on_control_state(e);
                else if constexpr (std::is_same_v<E, f::CallState>) on_call_state(e.state);
                else if constexpr (std::is_same_v<E, f::ReplyResult>) phonenotif::on_reply_result(notif(), e);
                else if constexpr (std::is_same_v<E, f::PhotoText>) {}
                else if constexpr (std::is_same_v<E, f::ScreenshotRequest>) {}
                else if constexpr (std::is_same_v<E, f::PhoneScreenShown>) on_screen_shown(e);
                else if constexpr (std::is_same_v<E, f::FileReceived>) on_file_received(e);
                else if constexpr (std::is_same_v<E, f::FileSent>) on_file_sent(e);
                else if constexpr (std::is_same_v<E, f::TransferFailed>) on_transfer_failed(e);
                else if constexpr (std::is_same_v<E, f::LinkState>) on_link_state(e.connected);
                else if constexpr (std::is_same_v<E, f::PhoneLink>) on_phone_link(e);
                else if constexpr (std::is_same_v<E, f::PcLinkRequest>) on_pc_link_request();
                else static_assert(sizeof(E) == 0, "every event has its handler");
            },
            ev);
    }
};

void run(FeaturesContext& ctx) {
    if (!ctx.toasts) ctx.toasts = &notify::toasts();
    if (!ctx.clipboard) ctx.clipboard = clipboard::default_clipboard();
    if (!ctx.open) ctx.open = platform::open_with_default;
    (void)ctx.toasts->ready();
    clean_open_folder(ctx.work_dir / "Abrir", std::filesystem::file_time_type::clock::now());

    // Both channels ring one bell, so the thread sleeps until either has news.
    const auto bell = std::make_shared<chan::Bell>();
    ctx.events.ring_on(bell);
    ctx.from_mirror.ring_on(bell);
    Features t{ctx};
    const phonefiles::Context files{t.ctx.link, t.ctx.work_dir, platform::system_clipboard(), t.ctx.debug, t.ctx.grab};
    for (;;) {
        const auto seen = bell->count();
        // A closed mirror window: the phone stops sharing its screen.
        while (t.ctx.from_mirror.try_recv())
            (void)link::send(*t.ctx.link, link::byte(link::LinkKind::PhoneScreenShown), {0});
        auto ev = t.ctx.events.try_recv();
        if (ev) {
            t.handle(*ev);
            phonefiles::handle(files, *ev);
            continue;
        }
        if (ev.error() == chan::RecvError::Disconnected) return;
        bell->wait_past(seen);
    }
}

}  // namespace

void link_features_thread(FeaturesContext ctx) { run(ctx); }

bool start_features_thread(FeaturesContext ctx) {
    try {
        std::thread([ctx = std::move(ctx)]() mutable {
            platform::set_thread_name("torvi-link-features");
            worker::Failure unseen;
            worker::guarded("torvi-link-features", [&] { run(ctx); }, ctx.link ? ctx.link->features_failure : unseen);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::linkwin
