#include "desktop/deck.hpp"

#include "base/log.hpp"
#include "desktop/deckcore.hpp"
#include "desktop/keys.hpp"
#include "platform/process.hpp"
#include "support/eventually.hpp"
#include "support/fake_monitors.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <tuple>
#include <filesystem>

namespace deck = torvi::deck;
namespace plat = torvi::platform;
namespace fs = std::filesystem;
using deck::DeckFollowUp;
namespace follow = deck::follow;

namespace {

struct FakeInput : plat::InputDevice {
    std::vector<std::vector<plat::InputRecord>> sent;
    bool refuse = false;
    plat::InputReach state = plat::InputReach::Delivered;
    std::u32string untypeable;  // characters the desktop has no way to type
    std::u32string by_entry;    // characters sent as Unicode entry
    std::size_t send(const std::vector<plat::InputRecord>& r) override {
        sent.push_back(r);
        if (refuse) return 0;
        std::size_t n = 0;
        for (const auto& one : r) n += one.kind == plat::InputRecord::Kind::Char && untypeable.find(one.ch) != std::u32string::npos ? 0 : 1;
        return n;
    }
    plat::InputReach reach() const override { return state; }
    bool types_everywhere(char32_t c) override { return by_entry.find(c) == std::u32string::npos; }
};

struct Calls {
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    std::vector<std::string> system;
    std::vector<std::pair<std::string, std::string>> obs;
    std::string fail;  // the next step's error, when set
};

std::expected<void, std::string> outcome(Calls& c, std::string what) {
    c.system.push_back(std::move(what));
    if (!c.fail.empty()) return std::unexpected(c.fail);
    return {};
}

class DeckFixture : public ::testing::Test {
protected:
    void SetUp() override {
        s.input = input;
        s.monitors = monitors;
        s.desktop_locked = [this] { return locked; };
        s.obs = [this](std::string_view pw, std::string_view cmd) {
            calls.obs.emplace_back(pw, cmd);
            return deck::success("OBS: ToggleRecord");
        };
        s.open = [this](const std::string& t) -> std::expected<void, std::string> {
            calls.opened.push_back(t);
            if (!calls.fail.empty()) return std::unexpected(calls.fail);
            return {};
        };
        s.start = [this](const std::string& p, const std::vector<std::string>& a) -> std::expected<void, std::string> {
            calls.started.emplace_back(p, a);
            if (!calls.fail.empty()) return std::unexpected(calls.fail);
            return {};
        };
        s.lock = [this] { return outcome(calls, "lock"); };
        s.suspend = [this] { return outcome(calls, "suspend"); };
        s.cancel_power_off = [this] { return outcome(calls, "cancel"); };
        s.power_off_soon = [this](bool restart) { return outcome(calls, restart ? "restart" : "poweroff"); };
    }

    deck::DeckResult run(std::uint8_t type, std::string_view text) { return deck::run_action(type, text, s); }

    torvi::test::TempHome home;
    std::shared_ptr<FakeInput> input = std::make_shared<FakeInput>();
    std::shared_ptr<torvi::test::FakeMonitors> monitors =
        std::make_shared<torvi::test::FakeMonitors>(std::vector{torvi::test::panel(0, 30, 100)});
    deck::DeckServices s;
    Calls calls;
    bool locked = false;
};

std::vector<plat::InputRecord> keys_of(std::initializer_list<std::pair<std::uint16_t, bool>> k) {
    std::vector<plat::InputRecord> out;
    for (auto [vk, up] : k) out.push_back(torvi::keys::key_input(vk, up));
    return out;
}

}  // namespace

TEST(DeckShortcutNames, KeysAndErrors) {
    using V = std::vector<std::uint16_t>;
    struct Case {
        const char* text;
        std::expected<V, torvi::deckcore::ShortcutError> want;
    };
    const Case cases[] = {
        {"ctrl+alt+del", V{0x11, 0x12, 0x2E}},
        {" Ctrl + Shift + Esc ", V{0x11, 0x10, 0x1B}},
        {"a++b", V{0x41, 0x42}},
        {"a+", V{0x41}},
        {"win+9", V{0x5B, 0x39}},
        {"F12", V{0x7B}},
        {"f+5", V{0x46, 0x35}},  // split at the plus: F and 5
        {"f05", V{0x74}},
        {"f24+espaço+pgdn+playpause", V{0x87, 0x20, 0x22, 0xB3}},
        {"+", std::unexpected(torvi::deckcore::ShortcutError{})},
        {"", std::unexpected(torvi::deckcore::ShortcutError{})},
        {"ctrl+é", std::unexpected(torvi::deckcore::ShortcutError{"é"})},
        {"F25", std::unexpected(torvi::deckcore::ShortcutError{"f25"})},
        {"f0", std::unexpected(torvi::deckcore::ShortcutError{"f0"})},
        {"fx", std::unexpected(torvi::deckcore::ShortcutError{"fx"})},
        {"f65541", std::unexpected(torvi::deckcore::ShortcutError{"f65541"})},
        {"ctrl+;", std::unexpected(torvi::deckcore::ShortcutError{";"})},
    };
    for (const auto& c : cases) EXPECT_EQ(torvi::deckcore::parse_shortcut(c.text), c.want) << c.text;
    // A name alone takes a plus sign before its number.
    EXPECT_EQ(torvi::deckcore::key_of_name("f+5"), 0x74);
}

TEST_F(DeckFixture, ActionsAnswerWithTheirTexts) {
    const auto file = home.root() / "nota.txt";
    torvi::test::write_file(file, "x");
    struct Case {
        std::uint8_t type;
        std::string text;
        bool ok;
        std::string want;
        DeckFollowUp follow_up = follow::None{};
    };
    const Case cases[] = {
        {1, "ctrl+shift+esc", true, "Atalho ctrl+shift+esc"},
        {1, " Ctrl + Esc ", true, "Atalho  Ctrl + Esc "},
        {1, "ctrl+é", false, "tecla desconhecida: “é”"},
        {2, "  \"" + file.string() + "\"  ", true, "Aberto: " + file.string()},
        {2, "https://example.org/a b", true, "Aberto: https://example.org/a b"},
        {2, "   ", false, "nada para abrir"},
        {2, (home.root() / "nada.txt").string(), false, "Não foi possível abrir “" + (home.root() / "nada.txt").string() + "”"},
        {3, "  echo oi  ", true, "Executando: echo oi"},
        {3, "\"C:\\scripts\\Backup.PS1\"", true, "Executando: \"C:\\scripts\\Backup.PS1\""},
        {3, "", false, "comando vazio"},
        {4, "olá 😀", true, "Texto digitado (5 caracteres)"},
        {4, "", false, "texto vazio"},
        {5, " play ", true, "Mídia", follow::Media{3}},
        {5, "toggle", true, "Mídia", follow::Media{3}},
        {5, "next", true, "Mídia", follow::Media{4}},
        {5, "prev", true, "Mídia", follow::Media{5}},
        {5, " Play", false, "mídia: \" Play\"?"},
        {6, "up", true, "Volume do PC +", follow::Volume{1}},
        {6, "down", true, "Volume do PC −", follow::Volume{-1}},
        {6, "mute", true, "Mudo do PC", follow::Volume{0}},
        {6, " loud ", false, "volume: \"loud\"?"},
        {7, "senha\x1Frecord", true, "OBS: ToggleRecord"},
        {8, " lock ", true, "PC bloqueado"},
        {8, "sleep", true, "Suspendendo o PC"},
        {8, "cancel", true, "Desligamento cancelado"},
        {8, "restart", true, "Reiniciando em 60 s"},
        {8, "shutdown", true, "Desligando em 60 s (use “Cancelar desligamento”)"},
        {8, "monitor_on", true, "Monitor ligado"},
        {8, "monitor_off", true, "Monitor desligado (mexa o mouse para ligar)"},
        {8, "bright:50", true, "Brilho 50%"},
        {8, "brightbright::+10", true, "Brilho 60%"},
        {8, "bright", false, "brilho: \"\"?"},
        {8, "Lock", false, "ação de sistema desconhecida: Lock"},
        {0, "x", false, "ação desconhecida (atualize o servidor)"},
        {9, "", false, "ação desconhecida (atualize o servidor)"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.type, c.text);
        EXPECT_EQ(r.ok, c.ok) << int(c.type) << " " << c.text;
        EXPECT_EQ(r.text, c.want) << int(c.type) << " " << c.text;
        EXPECT_EQ(r.follow_up, c.follow_up) << int(c.type) << " " << c.text;
    }

    // What reached the desktop.
    ASSERT_GE(input->sent.size(), 3u);
    EXPECT_EQ(input->sent[0], keys_of({{0x11, false}, {0x10, false}, {0x1B, false}, {0x1B, true}, {0x10, true}, {0x11, true}}));
    // One character at a time, so that those that do not go can be named.
    for (std::size_t i = 2; i < 7; ++i) EXPECT_EQ(input->sent[i].size(), 2u) << "a character down and up";
    EXPECT_EQ(input->sent.back(), torvi::keys::input_records({torvi::keys::ev::Move{1, 0}, torvi::keys::ev::Move{-1, 0}}));
    EXPECT_EQ(calls.opened, (std::vector<std::string>{file.string(), "https://example.org/a b"}));
    ASSERT_EQ(calls.started.size(), 2u);
    EXPECT_EQ(calls.started[0], (std::pair<std::string, std::vector<std::string>>{"/bin/sh", {"-c", "echo oi"}}));
    EXPECT_EQ(calls.started[1], (std::pair<std::string, std::vector<std::string>>{
                                    "pwsh", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "C:\\scripts\\Backup.PS1"}}));
    EXPECT_EQ(calls.obs, (std::vector<std::pair<std::string, std::string>>{{"senha", "record"}}));
    EXPECT_EQ(calls.system, (std::vector<std::string>{"lock", "suspend", "cancel", "restart", "poweroff"}));
    EXPECT_EQ(monitors->offs, 1);
    EXPECT_EQ(monitors->panel(0).set, (std::vector<std::uint32_t>{50, 60}));
}

TEST_F(DeckFixture, FailuresCarryTheSystemsText) {
    calls.fail = "No such file or directory";
    struct Case {
        std::uint8_t type;
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {3, "x.ps1 -Force", "Falha ao executar: No such file or directory"},
        {8, "lock", "No such file or directory"},
        {8, "shutdown", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.type, c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.text, c.want) << c.text;
    }
    // A script path with a parameter after it is a command line, not a script.
    ASSERT_FALSE(calls.started.empty());
    EXPECT_EQ(calls.started[0].first, "/bin/sh");

    // No desktop to send keys to.
    input->refuse = true;
    EXPECT_EQ(run(1, "ctrl+c").text, "A área de trabalho recusou o atalho (sessão sem acesso ao teclado?)");
    EXPECT_FALSE(run(4, "oi").ok);
    monitors->off_error = "the X display does not support DPMS";
    EXPECT_EQ(run(8, "monitor_off").text, "the X display does not support DPMS");
}

TEST_F(DeckFixture, InputTheDesktopDoesNotTakeFailsSayingWhy) {
    struct Case {
        plat::InputReach reach;
        const char* want;
    };
    const Case cases[] = {
        {plat::InputReach::Asking, "Controle remoto: permita no diálogo do PC"},
        {plat::InputReach::Refused, "Controle remoto: recusado no PC"},
        {plat::InputReach::Unavailable, "Controle remoto: este desktop não permite"},
        {plat::InputReach::Idle, "A área de trabalho recusou o atalho (sessão sem acesso ao teclado?)"},
    };
    input->refuse = true;
    for (const auto& c : cases) {
        input->state = c.reach;
        for (auto [type, text] : {std::pair{1, "shift+a"}, {1, "playpause"}, {4, "olá"}, {8, "monitor_on"}}) {
            const auto r = run(static_cast<std::uint8_t>(type), text);
            EXPECT_FALSE(r.ok) << text;
            EXPECT_EQ(r.text, c.want) << text;
        }
    }
    // Nothing goes in: the text is not tried character after character.
    input->sent.clear();
    input->state = plat::InputReach::Refused;
    (void)run(4, "olá");
    EXPECT_EQ(input->sent.size(), 1u);

    // Delivered, but a character the desktop cannot type is named.
    input->refuse = false;
    input->state = plat::InputReach::Delivered;
    input->untypeable = U"é€";
    const auto r = run(4, "héllo €");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Texto digitado em parte (5 de 7 caracteres); não chegaram: é€");
}

// A character sent as Unicode entry reaches GTK programs only: it goes, but
// is not told as typed.
TEST_F(DeckFixture, TextSentAsUnicodeEntryIsNamedAndNotToldAsTyped) {
    input->by_entry = U"éç";
    struct Case {
        const char* text;
        std::size_t chars;
        bool ok;
        const char* want;
    };
    const Case cases[] = {
        {"hello", 5, true, "Texto digitado (5 caracteres)"},
        {"héllo ç", 7, false,
         "Texto digitado em parte (5 de 7 caracteres); enviados por Ctrl+Shift+U, que só programas GTK leem: éç"},
        {"é", 1, false, "Texto digitado em parte (0 de 1 caracteres); enviados por Ctrl+Shift+U, que só programas GTK leem: é"},
    };
    for (const auto& c : cases) {
        input->sent.clear();
        const auto r = run(4, c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.text, c.want) << c.text;
        EXPECT_EQ(input->sent.size(), c.chars) << "every character still goes";
    }
}

TEST_F(DeckFixture, TheWorkerRefusesKeysWhileLockedAndLogsEachAction) {
    auto [tx, rx] = torvi::chan::bounded<deck::DeckAction>(deck::request_capacity);
    auto [rtx, rrx] = torvi::chan::unbounded<deck::DeckResult>();
    locked = true;
    for (auto [type, text] : {std::pair{1, "ctrl+c"}, {4, "oi"}, {5, "next"}, {9, ""}})
        ASSERT_TRUE(tx.send({static_cast<std::uint8_t>(type), text}));
    tx = {};
    deck::run_deck_worker(rx, rtx, s);  // returns once the channel is closed

    std::vector<deck::DeckResult> got;
    while (auto r = rrx.try_recv()) got.push_back(*r);
    ASSERT_EQ(got.size(), 4u);
    for (int i : {0, 1}) {
        EXPECT_FALSE(got[i].ok);
        EXPECT_EQ(got[i].text, "PC bloqueado: desbloqueie o PC para usar atalhos e textos");
    }
    EXPECT_TRUE(input->sent.empty()) << "nothing typed while locked";
    EXPECT_TRUE(got[2].ok) << "media keys still work";
    const auto lines = torvi::log::recent_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("[DECK] ação 5 -> Mídia"), std::string::npos);
    EXPECT_NE(lines.back().find("[DECK] ação 9 -> erro: ação desconhecida (atualize o servidor)"), std::string::npos);
}

// The real opener's verdict reaches the answer: a fake xdg-open on PATH that
// exits 4, as it does when no program takes the type and when the program
// it ran failed. A default program the desktop names for the type (the
// real xdg-mime, over folders of the test's own) is the one that failed.
TEST_F(DeckFixture, AnOpenerThatFailsIsTheAnswer) {
    const fs::path bin = home.root() / "bin";
    fs::create_directories(bin);
    torvi::test::write_file(bin / "xdg-open", "#!/bin/sh\nexit 4\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    const fs::path data = home.root() / "data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home.root() / "system").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    s.open = plat::open_with_default;
    const fs::path file = home.root() / "nota.txt";
    const fs::path bare = home.root() / "LEIAME";
    const fs::path folder = home.root() / "pasta";
    torvi::test::write_file(file, "uma nota de texto\n");
    torvi::test::write_file(bare, "x");
    fs::create_directories(folder);
    struct Case {
        std::string target;
        std::string none_installed, one_installed;
    };
    const Case cases[] = {
        {file.string(), "Nenhum programa abre arquivos .txt", "O programa padrão (Notas) não abriu “" + file.string() + "”"},
        {folder.string(), "Nenhum gerenciador de arquivos instalado para mostrar " + folder.string(),
         "O gerenciador de arquivos (Pastas) não abriu " + folder.string()},
        {bare.string(), "Não foi possível abrir “" + bare.string() + "”", ""},
        {"https://example.org/", "Não foi possível abrir “https://example.org/”", ""},
    };
    for (const bool installed : {false, true}) {
        if (installed) {
            torvi::test::write_file(home.config() / "mimeapps.list",
                                    "[Default Applications]\ninode/directory=pastas.desktop\ntext/plain=notas.desktop\n");
            for (const auto& [id, name, type] : {std::tuple{"pastas", "Pastas", "inode/directory"},
                                                 std::tuple{"notas", "Notas", "text/plain"}}) {
                torvi::test::write_file(data / "applications" / (std::string(id) + ".desktop"),
                                        "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
                                            "\nExec=x %F\nMimeType=" + type + ";\n");
            }
        }
        for (const auto& c : cases) {
            const auto r = run(2, c.target);
            EXPECT_FALSE(r.ok) << c.target;
            EXPECT_EQ(r.text, installed && !c.one_installed.empty() ? c.one_installed : c.none_installed) << c.target;
        }
    }
    torvi::test::write_file(bin / "xdg-open", "#!/bin/sh\nexit 0\n");
    EXPECT_TRUE(run(2, file.string()).ok);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
}

namespace {

bool on_path(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// Debian's own xdg-open handing the file to a program that takes it and
// exits at once, as a running file manager or browser does: the answer is
// "Aberto" as soon as the opener exits, long before its grace.
TEST_F(DeckFixture, AnOpenerThatHandsOverAnswersWhenItExits) {
    if (!on_path("xdg-open")) GTEST_SKIP() << "xdg-open (package xdg-utils) is missing";
    const fs::path data = home.root() / "data";
    const fs::path took = home.root() / "took";
    const fs::path handler = home.root() / "handler";
    torvi::test::write_file(handler, "#!/bin/sh\necho \"$1\" > '" + took.string() + "'\nexit 0\n");
    fs::permissions(handler, fs::perms::owner_all);
    torvi::test::write_file(data / "applications" / "handler.desktop",
                            "[Desktop Entry]\nType=Application\nName=H\nExec=" + handler.string() +
                                " %f\nMimeType=text/plain;\n");
    torvi::test::write_file(home.config() / "mimeapps.list", "[Default Applications]\ntext/plain=handler.desktop\n");
    const fs::path file = home.root() / "nota.txt";
    torvi::test::write_file(file, "uma nota\n");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // xdg-open's generic desktop, which opens files only with a display.
    unsetenv("XDG_CURRENT_DESKTOP");
    const bool had_display = std::getenv("DISPLAY") != nullptr;
    if (!had_display) setenv("DISPLAY", ":0", 1);
    s.open = plat::open_with_default;
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = run(2, file.string());
    const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "Aberto: " + file.string());
    // A loaded machine can keep xdg-open's lookups past the grace; the file
    // still reaches the handler, and the folder must outlive the opener.
    EXPECT_TRUE(torvi::testing::eventually([&] { return torvi::test::read_file(took) == file.string() + "\n"; }))
        << torvi::test::read_file(took);
    std::cout << "answered after " << took_ms.count() << " ms (grace " << plat::opener_grace.count() << " ms)\n";
    if (!had_display) unsetenv("DISPLAY");
    unsetenv("XDG_DATA_HOME");
}
