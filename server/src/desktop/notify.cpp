#include "desktop/notify.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "platform/process.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <chrono>
#include <charconv>
#include <system_error>
#include <utility>

namespace torvi::notify {

namespace {

std::mutex icon_mu;
std::vector<unsigned char> program_icon;

// The program's icon on disk; an existing file is never rewritten.
std::optional<std::filesystem::path> icon_file() {
    auto dir = platform::known_folder(platform::KnownFolder::LocalAppData);
    if (!dir) dir = platform::temp_folder();
    if (!dir) return std::nullopt;
    const auto folder = *dir / "Torvi";
    (void)platform::create_folders(folder, 0700);
    const auto path = folder / "torvi_toast.png";
    std::error_code ec;
    // Anything but a plain file (a dangling link, a FIFO) is replaced, never written through.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
        std::lock_guard lk(icon_mu);
        if (program_icon.empty()) return std::nullopt;
        auto tmp = path;
        tmp += ".tmp";
        if (!platform::write_file_atomic(path, tmp, program_icon, 0600)) return std::nullopt;
    }
    return path;
}

std::string body_of(const std::string& text, const std::string& attribution, bool markup) {
    const auto clean = markup ? xml_escape : plain_text;
    std::string body = clean(text);
    if (!attribution.empty()) {
        if (!body.empty()) body += '\n';
        body += clean(attribution);
    }
    return body;
}

std::string cleaned(std::string_view text, bool escape) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size() && kept < max_escaped_chars;) {
        const auto d = utf8::decode_one(text, i);
        const std::string_view ch = text.substr(i, d.len);
        i += d.len;
        const char32_t c = d.cp;
        if (c != U'\n' && (c < 32 || (c >= 127 && c <= 159))) continue;
        ++kept;
        if (!d.valid) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        switch (escape ? c : U'\0') {
            case U'&': out += "&amp;"; break;
            case U'<': out += "&lt;"; break;
            case U'>': out += "&gt;"; break;
            case U'"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

std::optional<std::uint8_t> parse_index(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::string xml_escape(std::string_view text) { return cleaned(text, true); }

std::string plain_text(std::string_view text) { return cleaned(text, false); }

std::optional<ToastAction> parse_activation(std::string_view args, std::string_view typed) {
    if (args.starts_with("r:")) {
        std::string key(args.substr(2));
        const std::string_view text = utf8::trim(typed);
        if (key.empty() || text.empty()) return std::nullopt;
        return action::Reply{std::move(key), std::string(text)};
    }
    if (args.starts_with("a:")) {
        const std::string_view rest = args.substr(2);
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const auto index = parse_index(rest.substr(0, colon));
        if (!index) return std::nullopt;
        return action::Button{std::string(rest.substr(colon + 1)), *index};
    }
    if (args.starts_with("o:") && args.size() > 2) return action::Open{std::string(args.substr(2)), {}};
    return std::nullopt;
}

namespace {

// The one service a test hands in, asked once, with no name to watch.
class GivenService final : public platform::NotifierBus {
public:
    GivenService(Toasts::Connect connect, platform::ToastEventHandler on_event)
        : connect_(std::move(connect)), on_event_(std::move(on_event)) {}
    std::shared_ptr<platform::Notifier> connect() override { return connect_ ? connect_(on_event_) : nullptr; }
    void run() override {}
    void stop() override {}

private:
    Toasts::Connect connect_;
    platform::ToastEventHandler on_event_;
};

}  // namespace

Toasts::Toasts(OpenBus open) : open_(std::move(open)) {}

Toasts::Toasts(Connect connect)
    : open_([connect = std::move(connect)](platform::ToastEventHandler on_event,
                                           std::function<void(bool)>) -> std::unique_ptr<platform::NotifierBus> {
          return std::make_unique<GivenService>(connect, std::move(on_event));
      }) {}

Toasts::~Toasts() {
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
        if (bus_) bus_->stop();
    }
    stop_cv_.notify_all();
    if (connector_.joinable()) connector_.join();
    // No handler may run once the lists below are gone.
    notifier_.reset();
    bus_.reset();
}

void Toasts::connect_async() {
    {
        std::lock_guard lk(mu_);
        if (std::exchange(started_, true)) return;
    }
    try {
        connector_ = std::thread([this] {
            platform::set_thread_name(std::string(toast_bus_thread_name));
            run_connector();
        });
    } catch (const std::system_error&) {
        connected(nullptr);  // toasts off rather than a wait on the caller
    }
}

// Without a bus at the start none is looked for: toasts are off for the run.
// A bus that dropped (or a failure on it) is the thread's failure until the
// bus opens again, looked for a second later and then twice as long each
// time up to a minute, until it is back or this object goes.
void Toasts::run_connector() {
    const std::string name(toast_bus_thread_name);
    bool opened = false;
    for (;;) {
        bool failed = false;
        worker::guarded(name, [&] { run_bus(opened); }, [&](const std::string&) { failed = true; }, false);
        if (!failed) return;
        for (auto backoff = std::chrono::seconds(1);; backoff = std::min(backoff * 2, std::chrono::seconds(60))) {
            {
                std::unique_lock lk(mu_);
                if (stop_cv_.wait_for(lk, backoff, [this] { return stopping_; })) return;
            }
            try {
                if (open_bus()) break;
            } catch (...) {
                // Not back yet.
            }
        }
        opened = true;
    }
}

// The service's name is watched before the first connection, so a service
// that comes in between is not missed. `opened`: the bus open_bus() opened last.
void Toasts::run_bus(bool opened) {
    platform::NotifierBus* bus = nullptr;
    std::shared_ptr<platform::Notifier> n;
    try {
        if (opened) {
            std::lock_guard lk(mu_);
            if (!stopping_) bus = bus_.get();
        } else {
            bus = open_bus();
        }
        if (bus) n = bus->connect();
    } catch (...) {
        connected(nullptr);  // toasts off rather than a caller waiting for ever
        throw;
    }
    connected(std::move(n));
    if (!bus) return;
    try {
        bus->run();
    } catch (...) {
        dropped();
        throw;
    }
}

// The bus went away under the service: nothing is shown until it is back,
// and its toasts' ids mean nothing to the next.
void Toasts::dropped() {
    {
        std::lock_guard lk(mu_);
        notifier_.reset();
        offer_.store(ReplyOffer::none);
    }
    owner_changed(false);
}

platform::NotifierBus* Toasts::open_bus() {
    auto bus = open_ ? open_([this](const platform::ToastEvent& ev) { on_event(ev); },
                             [this](bool came) { owner_changed(came); })
                     : nullptr;
    std::lock_guard lk(mu_);
    bus_ = std::move(bus);
    return stopping_ ? nullptr : bus_.get();
}

void Toasts::connected(std::shared_ptr<platform::Notifier> n) {
    std::deque<Plain> waiting;
    {
        std::lock_guard lk(mu_);
        if (std::exchange(done_, true) && !n) return;
        notifier_ = n;
        if (n) offer_.store(n->can_reply() ? ReplyOffer::inline_box : ReplyOffer::button);
        waiting.swap(waiting_);
    }
    connected_cv_.notify_all();
    if (n)
        for (const auto& p : waiting) show_plain(*n, p);
}

// On the bus's thread, in the bus's order with the toasts' ids and events.
void Toasts::owner_changed(bool came) {
    if (came) {
        platform::NotifierBus* bus = nullptr;
        {
            std::lock_guard lk(mu_);
            if (!stopping_) bus = bus_.get();
        }
        if (bus) connected(bus->connect());
        return;
    }
    // The ids the service that left gave mean nothing to the next one, which
    // counts from 1 again: a click on its toast must not answer an old one.
    {
        std::lock_guard lk(kept_mu_);
        kept_.clear();
    }
    std::lock_guard lk(call_mu_);
    call_.reset();
}

std::shared_ptr<platform::Notifier> Toasts::notifier() {
    std::lock_guard lk(mu_);
    return notifier_;
}

bool Toasts::ready() {
    connect_async();
    std::unique_lock lk(mu_);
    connected_cv_.wait(lk, [this] { return done_; });
    return notifier_ != nullptr;
}

platform::Toast Toasts::base(const std::string& title, const std::string& body) const {
    platform::Toast t;
    // The summary is plain text to every service.
    t.title = plain_text(title);
    t.body = body;
    return t;
}

void Toasts::build_toast(const std::string& title, const std::string& text, const std::string& attribution,
                         bool silent, const std::optional<std::filesystem::path>& icon, bool transient) {
    connect_async();
    Plain p{title, text, attribution, silent, icon, transient};
    std::shared_ptr<platform::Notifier> n;
    {
        std::lock_guard lk(mu_);
        if (!done_) {
            waiting_.push_back(std::move(p));
            while (waiting_.size() > max_kept_toasts) waiting_.pop_front();
            return;
        }
        n = notifier_;
    }
    if (n) show_plain(*n, p);
}

void Toasts::show_plain(platform::Notifier& n, const Plain& p) const {
    platform::Toast t = base(p.title, body_of(p.text, p.attribution, n.body_markup()));
    t.icon = p.icon ? p.icon : icon_file();
    t.silent = p.silent;
    t.transient = p.transient;
    n.show(t, {});
}

bool Toasts::show_with_actions(const ActionToast& a, ActionCallback on_action) {
    if (!ready()) return false;
    const auto n = notifier();
    platform::Toast t = base(a.title, body_of(a.text, a.attribution, n->body_markup()));
    t.icon = a.icon ? a.icon : icon_file();
    t.silent = a.silent;
    t.urgent = a.call;
    Kept kept{0, {}, {}, std::move(on_action)};
    if (a.reply && !a.call && n->can_reply()) {
        t.reply = platform::ToastReply{i18n::tr("Responder…"), i18n::tr("Enviar")};
        kept.reply_arguments = "r:" + a.key;
    } else if (a.reply && !a.call) {
        // No reply box: the reply is typed in the window, its conversation open.
        kept.open_arguments = "o:" + a.key;
        t.buttons.push_back({kept.open_arguments, i18n::tr("Responder…")});
        // Labelled: dunst lists the default action in its menu by its label.
        t.buttons.push_back({platform::default_action, i18n::tr("Abrir")});
    }
    for (std::size_t i = 0; i < a.buttons.size() && i < max_buttons; ++i)
        t.buttons.push_back({"a:" + std::to_string(i) + ":" + a.key, a.buttons[i]});
    std::optional<std::uint64_t> call;
    if (a.call) {
        std::lock_guard lk(call_mu_);
        call = ++call_generation_;
    }
    n->show(t, [this, kept = std::move(kept), call](std::optional<std::uint32_t> id) mutable {
        if (id) shown(*id, std::move(kept), call);
    });
    return true;
}

void Toasts::shown(std::uint32_t id, Kept kept, std::optional<std::uint64_t> call) {
    if (call) {
        std::optional<std::uint32_t> withdraw;
        {
            std::lock_guard lk(call_mu_);
            if (*call == call_generation_)
                withdraw = std::exchange(call_, id);
            else
                withdraw = id;  // a newer call or the call's end came first
        }
        if (const auto n = notifier(); withdraw && n) n->close(*withdraw);
        if (withdraw == id) return;
    }
    kept.id = id;
    std::lock_guard lk(kept_mu_);
    kept_.push_back(std::move(kept));
    while (kept_.size() > max_kept_toasts) kept_.pop_front();
}

void Toasts::hide_call_toast() {
    std::optional<std::uint32_t> id;
    {
        std::lock_guard lk(call_mu_);
        ++call_generation_;
        id = std::exchange(call_, std::nullopt);
    }
    if (const auto n = notifier(); id && n) n->close(*id);
}

std::size_t Toasts::kept_count() {
    std::lock_guard lk(kept_mu_);
    return kept_.size();
}

void Toasts::on_event(const platform::ToastEvent& ev) {
    const std::uint32_t id = std::visit([](const auto& e) { return e.id; }, ev);
    std::optional<Kept> kept;
    {
        std::lock_guard lk(kept_mu_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->id != id) continue;
            if (std::holds_alternative<platform::toast_event::Closed>(ev))
                kept_.erase(it);
            else
                kept = *it;
            break;
        }
    }
    if (!kept || !kept->on_action) return;
    std::optional<ToastAction> act;
    if (const auto* r = std::get_if<platform::toast_event::Replied>(&ev)) {
        if (!kept->reply_arguments.empty()) act = parse_activation(kept->reply_arguments, r->text);
    } else if (const auto* a = std::get_if<platform::toast_event::Activated>(&ev)) {
        act = parse_activation(a->action == platform::default_action ? kept->open_arguments : a->action, {});
        if (auto* open = act ? std::get_if<action::Open>(&*act) : nullptr) open->activation_token = a->activation_token;
    }
    if (act) kept->on_action(*act);
}

Toasts& toasts() {
    static Toasts t;
    return t;
}

void set_program_icon(std::vector<unsigned char> png) {
    std::lock_guard lk(icon_mu);
    program_icon = std::move(png);
}

void register_toast_app() { toasts().connect_async(); }

void build_toast(const std::string& title, const std::string& text, const std::string& attribution, bool silent,
                 const std::optional<std::filesystem::path>& icon, bool transient) {
    toasts().build_toast(title, text, attribution, silent, icon, transient);
}

bool show_with_actions(const ActionToast& toast, ActionCallback on_action) {
    return toasts().show_with_actions(toast, std::move(on_action));
}

void hide_call_toast() { toasts().hide_call_toast(); }

ReplyOffer reply_offer() { return toasts().reply_offer(); }

}  // namespace torvi::notify
