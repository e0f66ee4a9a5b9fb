#include "desktop/deck.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/worker.hpp"
#include "desktop/deckcore.hpp"
#include "desktop/keys.hpp"
#include "desktop/monitor.hpp"
#include "platform/power.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "platform/session.hpp"

#include <filesystem>
#include <thread>

namespace torvi::deck {

namespace {

constexpr std::string_view locked_text = "PC bloqueado: desbloqueie o PC para usar atalhos e textos";
constexpr std::string_view input_refused = i18n::tr_noop("A área de trabalho recusou o atalho (sessão sem acesso ao teclado?)");

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += utf8::decode_one(s, i).len) ++n;
    return n;
}

// "https://…", "mailto:…", "file:///…": the handler decides; anything else is a path.
bool has_scheme(std::string_view s) {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = s[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return false;
    }
    return true;
}

// Why the desktop took no input: its consent or its kind, else the refusal.
std::string not_sent(const platform::InputDevice& input) {
    const auto why = keys::reach_text(input.reach());
    return std::string(why.empty() ? input_refused : why);
}

DeckResult shortcut(std::string_view text, const DeckServices& s) {
    auto keys = deckcore::parse_shortcut(text);
    if (!keys) {
        if (keys.error().unknown.empty()) return failure(i18n::tr_noop("atalho vazio"));
        return failure(i18n::fill(i18n::tr_noop("tecla desconhecida: “{}”"), keys.error().unknown));
    }
    std::vector<platform::InputRecord> records;
    for (auto vk : *keys) records.push_back(keys::key_input(vk, false));
    for (auto it = keys->rbegin(); it != keys->rend(); ++it) records.push_back(keys::key_input(*it, true));
    if (s.input->send(records) != records.size()) return failure(not_sent(*s.input));
    return success(i18n::fill(i18n::tr_noop("Atalho {}"), text));
}

DeckResult open(std::string_view text, const DeckServices& s) {
    const std::string target(strip_quotes(utf8::trim(text)));
    if (target.empty()) return failure(i18n::tr_noop("nada para abrir"));
    const std::string refused = i18n::fill(i18n::tr_noop("Não foi possível abrir “{}”"), target);
    std::error_code ec;
    if (!has_scheme(target) && !std::filesystem::exists(target, ec)) return failure(refused);
    if (!s.open(target)) return failure(open_failure_text(target));
    return success(i18n::fill(i18n::tr_noop("Aberto: {}"), target));
}

DeckResult command(std::string_view text, const DeckServices& s) {
    const std::string line(utf8::trim(text));
    if (line.empty()) return failure(i18n::tr_noop("comando vazio"));
    const std::string lower = ascii_lower(line);
    const bool script = lower.ends_with(".ps1") || lower.ends_with(".ps1\"");
    const auto started = script ? s.start("pwsh", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
                                                   std::string(strip_quotes(line))})
                                : s.start("/bin/sh", {"-c", line});
    if (!started) return failure(i18n::fill(i18n::tr_noop("Falha ao executar: {}"), started.error()));
    return success(i18n::fill(i18n::tr_noop("Executando: {}"), line));
}

DeckResult type_text(std::string_view text, const DeckServices& s) {
    if (text.empty()) return failure(i18n::tr_noop("texto vazio"));
    // One character at a time, so the answer can name those that did not go,
    // and those sent in a way only some programs read.
    std::string missed, entered;
    std::size_t typed = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = utf8::decode_one(text, i);
        const auto one = text.substr(i, d.len);
        i += d.len;
        const auto records = keys::input_records({keys::ev::Text{std::string(one)}});
        if (s.input->send(records) == records.size()) {
            if (keys::surely_typed(*s.input, records))
                ++typed;
            else
                entered += one;
            continue;
        }
        // Nothing goes in at all: say why once, without trying the rest.
        if (typed == 0 && missed.empty() && s.input->reach() != platform::InputReach::Delivered) return failure(not_sent(*s.input));
        missed += one;
    }
    if (typed == 0 && entered.empty()) return failure(not_sent(*s.input));
    if (!missed.empty())
        return failure(i18n::fill(i18n::tr_noop("Texto digitado em parte ({} de {} caracteres); não chegaram: {}"), typed,
                                  char_count(text), missed));
    if (!entered.empty())
        return failure(i18n::fill(
            i18n::tr_noop("Texto digitado em parte ({} de {} caracteres); enviados por Ctrl+Shift+U, que só programas GTK leem: {}"),
            typed, char_count(text), entered));
    return success(i18n::fill(i18n::tr_noop("Texto digitado ({} caracteres)"), char_count(text)));
}

DeckResult media(std::string_view text) {
    const std::string_view word = utf8::trim(text);
    if (word == "play" || word == "toggle") return success(i18n::tr_noop("Mídia"), follow::Media{3});
    if (word == "next") return success(i18n::tr_noop("Mídia"), follow::Media{4});
    if (word == "prev") return success(i18n::tr_noop("Mídia"), follow::Media{5});
    return failure(i18n::fill("mídia: \"{}\"?", text));
}

DeckResult volume(std::string_view text) {
    const std::string_view word = utf8::trim(text);
    if (word == "up") return success(i18n::tr_noop("Volume do PC +"), follow::Volume{1});
    if (word == "down") return success(i18n::tr_noop("Volume do PC −"), follow::Volume{-1});
    if (word == "mute") return success(i18n::tr_noop("Mudo do PC"), follow::Volume{0});
    return failure(i18n::fill("volume: \"{}\"?", word));
}

DeckResult obs(std::string_view text, const DeckServices& s) {
    const auto sep = text.find('\x1F');
    if (sep == std::string_view::npos) return s.obs("", text);
    return s.obs(text.substr(0, sep), text.substr(sep + 1));
}

DeckResult started(const std::expected<void, std::string>& r, std::string_view ok_text) {
    if (!r) return failure(r.error());
    return success(ok_text);
}

DeckResult system(std::string_view text, const DeckServices& s) {
    const std::string_view word = utf8::trim(text);
    if (word == "lock") return started(s.lock(), i18n::tr_noop("PC bloqueado"));
    if (word == "sleep") return started(s.suspend(), i18n::tr_noop("Suspendendo o PC"));
    if (word == "cancel") return started(s.cancel_power_off(), i18n::tr_noop("Desligamento cancelado"));
    if (word == "restart") return started(s.power_off_soon(true), i18n::tr_noop("Reiniciando em 60 s"));
    if (word == "shutdown") return started(s.power_off_soon(false), i18n::tr_noop("Desligando em 60 s (use “Cancelar desligamento”)"));
    if (word == "monitor_on") {
        const auto nudge = keys::input_records({keys::ev::Move{1, 0}, keys::ev::Move{-1, 0}});
        if (s.input->send(nudge) != nudge.size()) return failure(not_sent(*s.input));
        return success(i18n::tr_noop("Monitor ligado"));
    }
    if (word == "monitor_off") return monitor::monitor_off(*s.monitors);
    if (word.starts_with("bright")) {
        std::string_view value = word;
        while (value.starts_with("bright")) value.remove_prefix(6);
        while (value.starts_with(":")) value.remove_prefix(1);
        return monitor::set_brightness(*s.monitors, value);
    }
    return failure(i18n::fill(i18n::tr_noop("ação de sistema desconhecida: {}"), word));
}

}  // namespace

std::string open_failure_text(const std::string& target) {
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(target, ec);
    // A program that is there and failed is named, never said to be missing.
    if (const auto program = has_scheme(target) ? std::nullopt : platform::default_opener(target)) {
        return folder ? i18n::fill(i18n::tr_noop("O gerenciador de arquivos ({}) não abriu {}"), *program, target)
                      : i18n::fill(i18n::tr_noop("O programa padrão ({}) não abriu “{}”"), *program, target);
    }
    if (folder) return i18n::fill(i18n::tr_noop("Nenhum gerenciador de arquivos instalado para mostrar {}"), target);
    const std::string ext = std::filesystem::path(target).extension().string();
    if (ext.size() > 1 && !has_scheme(target)) return i18n::fill(i18n::tr_noop("Nenhum programa abre arquivos {}"), ext);
    return i18n::fill(i18n::tr_noop("Não foi possível abrir “{}”"), target);
}

DeckResult success(std::string_view text, DeckFollowUp follow_up) { return {true, std::string(text), follow_up}; }
DeckResult failure(std::string_view text) { return {false, std::string(text), follow::None{}}; }

DeckServices default_services() {
    DeckServices s;
    s.input = platform::default_input_device();
    s.monitors = platform::default_monitors();
    s.desktop_locked = platform::session_locked;
    s.obs = [](std::string_view pw, std::string_view cmd) { return deckcore::obs_request(pw, cmd); };
    s.open = platform::open_with_default;
    s.start = platform::spawn_detached;
    s.lock = platform::lock_session;
    s.suspend = platform::suspend;
    s.cancel_power_off = platform::cancel_power_off;
    s.power_off_soon = platform::power_off_soon;
    return s;
}

DeckResult run_action(std::uint8_t type, std::string_view text, const DeckServices& services) {
    switch (type) {
        case 1: return shortcut(text, services);
        case 2: return open(text, services);
        case 3: return command(text, services);
        case 4: return type_text(text, services);
        case 5: return media(text);
        case 6: return volume(text);
        case 7: return obs(text, services);
        case 8: return system(text, services);
        default: return failure(i18n::tr_noop("ação desconhecida (atualize o servidor)"));
    }
}

void run_deck_worker(chan::Receiver<DeckAction>& rx, const chan::Sender<DeckResult>& results,
                     const DeckServices& services) {
    for (;;) {
        auto action = rx.recv();
        if (!action) return;
        DeckResult r = (action->type == 1 || action->type == 4) && services.desktop_locked()
                           ? failure(std::string(locked_text))
                           : run_action(action->type, action->text, services);
        log::append("[DECK] ação " + std::to_string(action->type) + " -> " +
                    (r.ok ? r.text : i18n::fill("erro: {}", r.text)));
        (void)results.send(std::move(r));
    }
}

bool spawn_deck_thread(chan::Receiver<DeckAction> rx, chan::Sender<DeckResult> results, DeckServices services) {
    try {
        std::thread([rx = std::move(rx), results = std::move(results), services = std::move(services)]() mutable {
            const std::string name(deck_thread_name);
            platform::set_thread_name(name);
            worker::guarded(name, [&] { run_deck_worker(rx, results, services); });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::deck
