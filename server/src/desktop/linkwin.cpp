#include "desktop/linkwin.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "desktop/phonefiles.hpp"
#include "link/kinds.hpp"
#include "link/link.hpp"
#include "link/linkcore.hpp"
#include "link/transfer.hpp"
#include "platform/process.hpp"
#include "ui/lists.hpp"

#include <system_error>
#include <thread>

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
            line.text = i18n::tr_fill("Backup: {} fotos ({})", st.backup->photos, ui::format_size_mib(st.backup->bytes));
        } else {
            st.backup = appstate::BackupSummary{1, size};
            st.activity.push_front(appstate::ActivityEntry{
                std::move(time), i18n::tr_fill("Backup: 1 foto ({})", ui::format_size_mib(size)), appstate::kind::backup});
            appstate::trim_activity(st);
        }
        appstate::activity_changes.fetch_add(1);
    });
}

// A new activity line is also what makes the folder statistics rescan.
void note_received(const link::feature::FileReceived& f) {
    const std::string name = linkcore::from_utf8_lossy(std::string_view(f.path.filename().native()));
    if (f.file_class == link::fileclass::backup) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(f.path, ec);
        note_backup(ec ? 0 : size);
        log::append("[LINK] recebido: " + name);
    } else if (f.file_class == link::fileclass::ordinary || f.file_class == link::fileclass::gallery ||
               f.file_class >= link::fileclass::first_other) {
        appstate::push_activity(appstate::kind::file, i18n::tr_fill("Recebido: {}", name));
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
                        std::optional<std::string> previous) {
    try {
        std::thread([clip = std::move(clip), code = std::move(code), previous = std::move(previous)] {
            restore_clipboard_after_code(*clip, code, previous,
                                         [] { std::this_thread::sleep_for(code_restore_delay); });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void send_toast_action(link::LinkState& link, const notify::ToastAction& action, notify::Toasts& toasts) {
    if (const auto* b = std::get_if<notify::action::Button>(&action)) {
        protocol::Bytes payload;
        linkcore::write_str(payload, b->key);
        payload.push_back(b->index);
        if (!link::send(link, link::byte(link::LinkKind::NotificationButton), std::move(payload)))
            appstate::push_activity(appstate::kind::failure, i18n::tr("Botão não enviado: celular desconectado"));
        return;
    }
    const auto& r = std::get<notify::action::Reply>(action);
    const auto n = appstate::find_notification_by_key(r.key);
    if (!n) {
        appstate::push_activity(
            appstate::kind::failure, i18n::tr("Resposta não enviada: essa conversa mudou no celular. Responda pela página Mensagens"));
        toasts.build_toast(i18n::tr("Resposta não enviada"), i18n::tr("Essa conversa mudou no celular"),
                           i18n::tr("Torvi Server → Mensagens"), true, std::nullopt, false);
        return;
    }
    if (!link::send_notification_reply(link, n->id, r.text))
        appstate::push_activity(appstate::kind::failure, i18n::tr("Resposta não enviada: celular desconectado"));
}

notify::ActionCallback toast_action_sender(std::shared_ptr<link::LinkState> link) {
    return [link = std::move(link)](const notify::ToastAction& a) { send_toast_action(*link, a); };
}

bool start_features_thread(FeaturesContext ctx) {
    try {
        std::thread([ctx = std::move(ctx)]() mutable {
            platform::set_thread_name("torvi-link-features");
            notify::register_toast_app();
            const phonefiles::Context files{ctx.link, ctx.work_dir, platform::system_clipboard(), ctx.debug};
            for (;;) {
                while (ctx.from_mirror.try_recv()) {
                }
                auto ev = ctx.events.recv_timeout(std::chrono::milliseconds(250));
                if (!ev) {
                    if (ev.error() == chan::RecvError::Disconnected) return;
                    continue;
                }
                // Only the phone browser's share and the received files' lines so far.
                if (auto* f = std::get_if<link::feature::FileReceived>(&*ev)) note_received(*f);
                phonefiles::handle(files, *ev);
                if (auto* l = std::get_if<link::feature::PhoneFolderListing>(&*ev); l && ctx.folder_listing) {
                    ctx.folder_listing(*l);
                }
                if (auto* s = std::get_if<link::feature::LinkState>(&*ev); s && !s->connected) {
                    if (ctx.link_lost) ctx.link_lost();
                    notify::hide_call_toast();
                }
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::linkwin
