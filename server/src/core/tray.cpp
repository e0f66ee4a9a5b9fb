#include "core/tray.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"

#include <mutex>

namespace torvi::main {
namespace {

struct MenuText {
    const char* id;
    std::string_view text;
};

// Menu order, in groups parted by separators (no id); "toggle", "pc_audio"
// and "server_toggle" are check items, marked while the window is shown, the
// sound goes to the phone and the server is on.
constexpr MenuText menu_request[] = {
    {"toggle", i18n::tr_noop("Mostrar janela")},
    {"", ""},
    {"send", i18n::tr_noop("Enviar arquivos ao celular…")},
    {"received", i18n::tr_noop("Abrir recebidos")},
    {"pc_link", i18n::tr_noop("Abrir no celular o link copiado")},
    {"find", i18n::tr_noop("Encontrar celular")},
    {"", ""},
    {"pc_audio", i18n::tr_noop("Som do PC no celular")},
    {"server_toggle", i18n::tr_noop("Servidor ligado")},
    {"", ""},
    {"quit", i18n::tr_noop("Sair")},
};

std::mutex g_tooltip_mu;
std::optional<std::string> g_tooltip;
std::mutex g_pc_sound_mu;
std::optional<std::pair<bool, bool>> g_pc_sound;
std::optional<bool> g_server_on;
std::atomic<std::uint8_t> g_show_request{0};

std::atomic<TrayLoop*> g_active{nullptr};

}  // namespace

void put_tray_tooltip(std::string text) {
    std::lock_guard lk(g_tooltip_mu);
    g_tooltip = std::move(text);
}

void put_tray_pc_sound(bool enabled, bool checked) {
    std::lock_guard lk(g_pc_sound_mu);
    g_pc_sound = std::pair{enabled, checked};
}

void put_tray_server_on(bool on) {
    std::lock_guard lk(g_pc_sound_mu);
    g_server_on = on;
}

std::optional<bool> take_tray_server_on() {
    std::lock_guard lk(g_pc_sound_mu);
    return std::exchange(g_server_on, std::nullopt);
}

namespace {
constexpr std::uint8_t show_when_hidden = 1, raise_always = 2;
}  // namespace

void request_show() {
    std::uint8_t none = 0;
    g_show_request.compare_exchange_strong(none, show_when_hidden);
}

void request_raise() {
    g_show_request.store(raise_always);
}

std::optional<std::string> take_tray_tooltip() {
    std::lock_guard lk(g_tooltip_mu);
    return std::exchange(g_tooltip, std::nullopt);
}

std::optional<std::pair<bool, bool>> take_tray_pc_sound() {
    std::lock_guard lk(g_pc_sound_mu);
    return std::exchange(g_pc_sound, std::nullopt);
}

std::uint8_t take_show_request() {
    return g_show_request.exchange(0);
}

void set_active_tray_loop(TrayLoop* loop) {
    g_active.store(loop);
}

void post_to_tray_thread() {
    ui::post_to_gui([] {
        if (TrayLoop* loop = g_active.load()) loop->after_message();
    });
}

TrayLoop::TrayLoop(platform::Tray& tray, ui::MainWindow* window, chan::Sender<ui::UiCommand> commands,
                   std::shared_ptr<std::atomic<bool>> window_visible)
    : tray_(tray), window_(window), commands_(std::move(commands)), window_visible_(std::move(window_visible)) {}

TrayLoop::~TrayLoop() {
    TrayLoop* self = this;
    g_active.compare_exchange_strong(self, nullptr);
}

bool TrayLoop::set_up() {
    std::vector<platform::TrayItem> items;
    for (const auto& m : menu_request) {
        platform::TrayItem it{m.id, m.text.empty() ? std::string() : i18n::tr(m.text)};
        if (std::string_view(m.id) == "toggle") {
            it.checkable = true;
            it.checked = window_ && window_->visible();
        }
        if (std::string_view(m.id) == "pc_audio") {
            it.checkable = true;
            it.enabled = false;
        }
        if (std::string_view(m.id) == "server_toggle") it.checkable = true;
        items.push_back(std::move(it));
    }
    menu_language_ = static_cast<int>(i18n::current_language());
    tray_.on_menu_click = [this](const std::string& id) { on_menu_click(id); };
    tray_.on_click = [this] { on_click(); };
    tray_.on_double_click = [this] { on_double_click(); };
    tray_.on_host_lost = [this] { on_host_lost(); };
    if (!tray_.create(items, tray_icon_png(), "Torvi Server")) return false;
    alive_ = true;
    if (!tray_.has_host()) log::append("[UI] nenhuma área de notificação disponível; fechar a janela a minimiza");
    return true;
}

void TrayLoop::after_message() {
    if (auto tip = take_tray_tooltip(); tip && alive_) tray_.set_tooltip(*tip);

    if (int lang = static_cast<int>(i18n::current_language()); lang != menu_language_) {
        menu_language_ = lang;
        for (const auto& m : menu_request)
            if (!m.text.empty()) tray_.set_item_text(m.id, i18n::tr(m.text));
    }

    if (auto pc = take_tray_pc_sound(); pc && alive_) tray_.set_item_state("pc_audio", pc->first, pc->second);
    if (auto on = take_tray_server_on(); on && alive_) tray_.set_item_state("server_toggle", true, *on);

    if (window_) {
        // A window shown behind others is raised only when asked for as
        // such, by another start of the program.
        const std::uint8_t asked = take_show_request();
        if (asked == raise_always || (asked == show_when_hidden && !window_->visible())) show_main_window();
        window_seen_visible_ = window_->visible();
        window_visible_->store(window_seen_visible_);
        if (alive_) tray_.set_item_state("toggle", true, window_seen_visible_);
    } else {
        (void)take_show_request();
        window_visible_->store(false);
    }
}

void TrayLoop::on_menu_click(const std::string& id) {
    after_message();
    if (id == "toggle") {
        on_click();
    } else if (id == "send") {
        commands_.send(ui::cmd::PickFilesToSend{});
    } else if (id == "received") {
        commands_.send(ui::cmd::OpenReceivedFolder{});
    } else if (id == "pc_link") {
        commands_.send(ui::cmd::OpenCopiedLinkOnPhone{});
    } else if (id == "pc_audio") {
        commands_.send(ui::cmd::SetPcSound{tray_.item_checked("pc_audio")});
    } else if (id == "server_toggle") {
        commands_.send(ui::cmd::ToggleServer{});
    } else if (id == "find") {
        commands_.send(ui::cmd::FindPhone{true});
    } else if (id == "quit") {
        tray_.remove();
        alive_ = false;
        ui::quit_event_loop(0);
    }
}

void TrayLoop::on_click() {
    after_message();
    if (!window_) return;
    if (window_seen_visible_) window_->hide();
    else show_main_window();
}

void TrayLoop::on_double_click() {
    after_message();
    if (window_) show_main_window();
}

void TrayLoop::on_host_lost() {
    after_message();
    if (!window_ || window_seen_visible_) return;
    log::append("[UI] a área de notificação sumiu; a janela volta");
    show_main_window();
}

void TrayLoop::show_main_window() {
    window_->show_raise();
}

void TrayMirror::update(bool enabled, bool checked, std::string tooltip, bool server_on) {
    if (server_on_ != server_on) {
        server_on_ = server_on;
        put_tray_server_on(server_on);
        post_to_tray_thread();
    }
    if (enabled_ != enabled || checked_ != checked) {
        enabled_ = enabled;
        checked_ = checked;
        put_tray_pc_sound(enabled, checked);
        post_to_tray_thread();
    }
    if (tooltip_ != tooltip) {
        tooltip_ = tooltip;
        put_tray_tooltip(std::move(tooltip));
        post_to_tray_thread();
    }
}

}  // namespace torvi::main
