#include "ui/callbacks.hpp"

#include "base/i18n.hpp"
#include "base/owner.hpp"
#include "ui/root.hpp"

#include <algorithm>
#include <memory>

namespace torvi::ui {
namespace {

std::uint64_t index_arg(int v) { return static_cast<std::uint64_t>(std::max(v, 0)); }

std::uint64_t id_arg(qint64 v) { return static_cast<std::uint64_t>(std::max<qint64>(v, 0)); }

std::uint8_t byte_arg(int v, int hi) { return static_cast<std::uint8_t>(std::clamp(v, 0, hi)); }

// A signal's argument as the command member of its kind holds it
// (base/window_commands.hpp).
#define TORVI_POST_ARG_flag(v) v
#define TORVI_POST_ARG_index(v) index_arg(v)
#define TORVI_POST_ARG_id(v) id_arg(v)
#define TORVI_POST_ARG_small_id(v) id_arg(v)
#define TORVI_POST_ARG_byte_2(v) byte_arg(v, 2)
#define TORVI_POST_ARG_byte_100(v) byte_arg(v, 100)
#define TORVI_POST_ARG_byte_255(v) byte_arg(v, 255)
#define TORVI_POST_ARG_text(v) v.toStdString()

}  // namespace

std::optional<std::string> link_to_open(std::string_view url) {
    if (url.size() >= 8 && url.starts_with("https://")) return i18n::localize_site_url(url);
    const std::string& mail = owner::texts().support_mail;
    if (!mail.empty() && url == mail) return std::string(url);
    return std::nullopt;
}

std::optional<std::uint32_t> pairing_code_of(std::string_view text) {
    std::uint64_t code = 0;
    int digits = 0;
    for (char c : text) {
        if (c == ' ') continue;
        if (c < '0' || c > '9' || ++digits > 9) return std::nullopt;
        code = code * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(code);
}

UiCommand phone_browser_command(const PhoneBrowserView& view) {
    if (!view.has_entries || view.has_error) return cmd::BrowsePhoneFolder{view.path};
    return cmd::ReloadPhoneFolder{};
}

void connect_callbacks(WindowRoot& root, CallbackContext ctx) {
    auto c = std::make_shared<const CallbackContext>(std::move(ctx));
    // A failed send means the core has ended; the command is dropped.
    auto send = [c](UiCommand command) { (void)c->commands.send(std::move(command)); };
    WindowRoot* r = &root;

    // The rows of TORVI_WINDOW_COMMANDS with a signal: its arguments,
    // converted by their kinds, make the command.
#define TORVI_POST_ARG(kind, n, v) TORVI_POST_ARG_##kind(n)
#define TORVI_POST_COMMAND(N, ...)                                                             \
    QObject::connect(r, &WindowRoot::TORVI_HEAD(__VA_ARGS__), r,                               \
                     [send](TORVI_MEMBER_LIST(TORVI_ROOT_PARAM, __VA_ARGS__)) {                \
                         send(cmd::N{TORVI_MEMBER_LIST(TORVI_POST_ARG, __VA_ARGS__)});         \
                     });
#define TORVI_POST_SWITCH(N, key, start) \
    QObject::connect(r, &WindowRoot::set_##key, r, [send](bool on) { send(cmd::N{on}); });
    TORVI_WINDOW_COMMANDS(TORVI_POST_COMMAND, TORVI_POST_SWITCH, TORVI_NO_COMMAND)
#undef TORVI_POST_COMMAND
#undef TORVI_POST_SWITCH
#undef TORVI_POST_ARG

    // The rest are posted here by hand.
    QObject::connect(r, &WindowRoot::switch_audio_driver_on, r, [send] { send(cmd::SwitchAudioDriver{true}); });
    QObject::connect(r, &WindowRoot::switch_audio_driver_off, r, [send] { send(cmd::SwitchAudioDriver{false}); });

    // The answer carries the code on screen, so it can never confirm a newer request.
    QObject::connect(r, &WindowRoot::answer_pairing, r, [send, r](bool accept) {
        if (auto code = pairing_code_of(r->pairing_code_text().toStdString()))
            send(cmd::AnswerPairing{accept, *code});
    });

    QObject::connect(r, &WindowRoot::reply_to_notification, r, [send](qint64 id, const QString& text) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) return;
        send(cmd::ReplyToNotification{trimmed.toStdString(), id_arg(id)});
    });

    QObject::connect(r, &WindowRoot::open_phone_browser, r, [c, send] {
        send(phone_browser_command(c->phone_browser ? c->phone_browser() : PhoneBrowserView{}));
    });

    // The ones that stay on the GUI thread.
    QObject::connect(r, &WindowRoot::open_link, r, [c](const QString& url) {
        if (auto target = link_to_open(url.toStdString()); target && c->open_url) c->open_url(*target);
    });
    QObject::connect(r, &WindowRoot::autostart_toggled, r, [c](bool on) {
        if (c->set_autostart) c->set_autostart(on);
    });
    QObject::connect(r, &WindowRoot::language_changed, r, [c](const QString& code) {
        if (c->change_language) c->change_language(code.toStdString());
    });
    QObject::connect(r, &WindowRoot::quit, r, [c] {
        if (c->quit) c->quit();
    });
}

}  // namespace torvi::ui
