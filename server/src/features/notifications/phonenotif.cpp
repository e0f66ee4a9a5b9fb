#include "features/notifications/phonenotif.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "link/kinds.hpp"
#include "link/link.hpp"
#include "link/linkstr.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/image.hpp"
#include "ui/ui.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace torvi::phonenotif {

namespace {

constexpr std::size_t max_package = 255;
constexpr std::size_t max_toast_key = 40;

std::atomic<std::uint64_t> last_id{0};

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Written beside and renamed, so a failed write never leaves half an icon.
void write_icon(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (!platform::create_folders(path.parent_path(), 0700)) return;
    auto tmp = path;
    tmp += ".tmp";
    (void)platform::write_file_atomic(path, tmp, bytes, 0600);
}

std::optional<std::filesystem::path> cached_icon(const link::feature::Notification& n) {
    if (!n.app_id) return std::nullopt;
    const auto path = icon_path(*n.app_id);
    if (!path) return std::nullopt;
    if (platform::is_png(n.icon)) write_icon(*path, n.icon);
    std::error_code ec;
    if (!std::filesystem::exists(*path, ec)) return std::nullopt;
    return path;
}

void count_today(const std::string& app, const std::string& date) {
    appstate::with_state([&](appstate::AppState& st) {
        auto& day = st.notification_day;
        if (day.date != date) {
            day.counts.clear();
            day.date = date;
        }
        day.counts[app] += 1;
    });
}

void store(const link::feature::Notification& n, const std::string& time) {
    appstate::with_state([&](appstate::AppState& st) {
        appstate::PhoneNotification rec;
        auto& list = st.notifications;
        const auto old = std::find_if(list.begin(), list.end(),
                                      [&](const appstate::PhoneNotification& p) { return p.app == n.app && p.title == n.title; });
        if (old != list.end()) {
            rec.id = old->id;
            if (!n.key) {
                rec.key = old->key;
                rec.actions = old->actions;
                rec.reply_allowed = old->reply_allowed;
            }
            list.erase(old);
        } else {
            rec.id = ++last_id;
        }
        if (n.key) {
            rec.key = n.key;
            rec.actions = n.actions;
            rec.reply_allowed = n.reply_allowed;
        }
        rec.app = n.app;
        rec.title = n.title;
        rec.text = n.text;
        rec.time = time;
        rec.unanswered = true;
        list.push_front(std::move(rec));
        while (list.size() > appstate::max_notifications) list.pop_back();
        appstate::notification_changes.fetch_add(1);
    });
}

// False when the clipboard refused the code; it is then an ordinary notification.
bool copy_code(const Context& ctx, const link::feature::Notification& n, const std::string& code,
               const std::optional<std::filesystem::path>& icon) {
    auto previous = clipboard::clipboard_text_if_any(*ctx.clipboard);
    if (previous && *previous == code) previous.reset();
    if (!ctx.clipboard->set_text(code, true)) return false;
    const std::string text = n.title.empty() ? n.app : n.app + " · " + n.title;
    ctx.toasts->build_toast(i18n::tr_fill("Código {} copiado", code), text,
                            i18n::tr("Ctrl+V para colar · sai da área de transferência em 2 min"), true, icon, true);
    appstate::push_activity(appstate::kind::secured, i18n::fill(i18n::tr_noop("Código de {} copiado"), n.app));
    (void)start_code_restore(ctx.clipboard, code, std::move(previous), ctx.sleep);
    return true;
}

// Clicks go to the phone under its own key: the toast's key is only the
// letters and digits of it.
notify::ActionCallback to_phone(std::shared_ptr<link::LinkState> link, notify::Toasts& toasts, std::string key) {
    return [send = toast_action_sender(std::move(link), toasts), key = std::move(key)](const notify::ToastAction& a) {
        notify::ToastAction real = a;
        std::visit([&](auto& act) { act.key = key; }, real);
        send(real);
    };
}

void show_toast(const Context& ctx, const link::feature::Notification& n, const settings::Settings& s,
                const std::optional<std::filesystem::path>& icon) {
    const bool mode_allows = !ctx.pc_mode || ctx.pc_mode() == 0 || !s.modes_auto;
    const bool call_shown = n.is_call && s.notif_calls;
    if (!(s.notif_show ? mode_allows || call_shown : call_shown)) return;
    const bool silent = !(call_shown || s.notif_sound);

    std::string title = n.title.empty() && !n.is_call ? n.app : n.title;
    if (n.is_call) title = "📞 " + title;
    const std::string attribution = i18n::tr_fill("{} · celular", n.app);

    const std::string key = n.key ? toast_key(*n.key) : std::string();
    const bool plain = !n.key || (!n.reply_allowed && n.actions.empty()) || key.empty() ||
                       ((n.is_call || !n.reply_allowed) && n.actions.empty());
    if (plain) {
        ctx.toasts->build_toast(title, n.text, attribution, silent, icon, false);
        return;
    }
    notify::ActionToast t;
    t.title = std::move(title);
    t.text = n.text;
    t.attribution = attribution;
    t.icon = icon;
    t.key = key;
    t.silent = silent;
    t.call = n.is_call;
    t.reply = n.reply_allowed && !n.is_call;
    t.buttons = n.actions;
    (void)ctx.toasts->show_with_actions(t, to_phone(ctx.link, *ctx.toasts, *n.key));
}

}  // namespace

std::optional<std::filesystem::path> icon_path(std::string_view package) {
    if (package.empty() || package.size() > max_package || package.find('.') == std::string_view::npos ||
        package.find("..") != std::string_view::npos || package.front() == '.')
        return std::nullopt;
    if (!std::all_of(package.begin(), package.end(), [](char c) { return ascii_alnum(c) || c == '.' || c == '_'; }))
        return std::nullopt;
    const auto cache = platform::known_folder(platform::KnownFolder::Cache);
    if (!cache) return std::nullopt;
    return *cache / "Torvi" / "icons" / (std::string(package) + ".png");
}

std::string toast_key(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (out.size() == max_toast_key) break;
        if (ascii_alnum(c)) out += c;
    }
    return out;
}

void on_notification(const Context& ctx, const link::feature::Notification& n) {
    const auto icon = cached_icon(n);
    const auto stamp = clock::local_timestamp();
    count_today(n.app, stamp.date);
    if (!n.is_call) store(n, stamp.time);
    if (n.code && copy_code(ctx, n, *n.code, icon)) return;
    show_toast(ctx, n, settings::load(), icon);
    if (n.is_call) appstate::push_activity(appstate::kind::notice, i18n::fill(i18n::tr_noop("Ligação: {}"), n.title));
}

void on_reply_result(const Context& ctx, const link::feature::ReplyResult& r) {
    const auto found = appstate::find_notification_by_key(r.key);
    const std::string who = found ? found->title : std::string();
    const std::string outcome = i18n::tr_formatted(r.text);
    if (!r.ok) {
        appstate::push_activity(appstate::kind::failure, who.empty()
                                                             ? i18n::fill(i18n::tr_noop("Celular: {}"), r.text)
                                                             : i18n::fill(i18n::tr_noop("{}: {}"), who, r.text));
        ctx.toasts->build_toast(i18n::tr("O celular não concluiu"), outcome, who, true, std::nullopt, false);
        return;
    }
    if (r.text == "enviada") {
        appstate::push_activity(appstate::kind::sent, i18n::fill(i18n::tr_noop("Resposta enviada para {}"), who));
        return;
    }
    if (found) {
        appstate::with_state([&](appstate::AppState& st) {
            for (auto& p : st.notifications) {
                if (p.id != found->id) continue;
                p.done_on_phone = outcome;
                p.unanswered = false;
                appstate::notification_changes.fetch_add(1);
                break;
            }
        });
    }
    appstate::push_activity(appstate::kind::info, who.empty() ? i18n::fill(i18n::tr_noop("Celular: {}"), r.text)
                                                              : i18n::fill(i18n::tr_noop("{} · {}"), who, r.text));
}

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

notify::ActionCallback toast_action_sender(std::shared_ptr<link::LinkState> link, notify::Toasts& toasts) {
    return [link = std::move(link), &toasts](const notify::ToastAction& a) { send_toast_action(*link, a, toasts); };
}

void add_link_events(features::Registry& routes, const std::shared_ptr<const Context>& ctx) {
    namespace f = link::feature;
    routes.link_event<f::Notification>([ctx](const f::Notification& n) { on_notification(*ctx, n); });
    routes.link_event<f::ReplyResult>([ctx](const f::ReplyResult& r) { on_reply_result(*ctx, r); });
}

}  // namespace torvi::phonenotif
