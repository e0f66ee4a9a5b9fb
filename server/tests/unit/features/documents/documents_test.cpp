#include "support/commands_fixture.hpp"
#include "base/i18n.hpp"
#include "base/owner.hpp"

using namespace torvi::test::command_rig;

namespace {

// The licence and the notices open from beside the program, else from the
// installed data folder, else from the web in the user's language.
TEST_F(Commands, DocumentsOpenTheLocalFileElseTheLocalizedAddress) {
    const auto beside = home.root() / "bin";
    const auto installed = home.root() / "share/doc/torvi-server";
    // The owner of the tests keeps the licence page on the site.
    const std::string site = torvi::owner::texts().site;
    ASSERT_EQ(torvi::owner::texts().terms, site + "licenca.html");
    const std::string notices_web = torvi::owner::texts().repository + "/releases/latest/download/THIRD-PARTY-NOTICES.txt";
    struct Case {
        const char* what;
        const char* lang;
        std::vector<fs::path> files;
        std::uint8_t which;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"no licence, Portuguese", "pt", {}, 0, site + "licenca.html"},
        {"no licence, French", "fr", {}, 0, site + "fr/licenca.html"},
        {"licence of another language only", "en", {beside / "LICENSE.txt"}, 0, site + "en/licenca.html"},
        {"licence beside the program", "pt", {beside / "LICENSE.txt"}, 0, (beside / "LICENSE.txt").string()},
        {"licence installed", "es", {installed / "LICENSE.es.txt"}, 0, (installed / "LICENSE.es.txt").string()},
        {"beside wins over installed", "en", {beside / "LICENSE.en.txt", installed / "LICENSE.en.txt"}, 0,
         (beside / "LICENSE.en.txt").string()},
        {"no notices", "pt", {}, 1, notices_web},
        {"notices installed", "fr", {installed / "THIRD-PARTY-NOTICES.txt"}, 1,
         (installed / "THIRD-PARTY-NOTICES.txt").string()},
    };
    for (const auto& c : cases) {
        fs::remove_all(beside);
        fs::remove_all(installed);
        for (const auto& f : c.files) write_file(f, "x");
        torvi::i18n::init_language(c.lang);
        calls.clear();
        run(cmd::OpenDocument{c.which});
        EXPECT_EQ(calls, std::vector<std::string>{"open " + c.want}) << c.what;
    }
    torvi::i18n::init_language("pt");
}

// A document is not handed to a text program that runs in a terminal, which
// would start where nobody sees it: About says so, with the file's place; a
// graphical one is started and About names what it opened.
TEST_F(Commands, ADocumentOpensOnlyInAWindowAndSaysSo) {
    const fs::path bin = home.root() / "fake-bin";
    const fs::path apps = home.root() / "data/applications";
    fs::create_directories(bin);
    fs::create_directories(apps);
    write_file(bin / "xdg-open", "#!/bin/sh\necho \"$1\" > " + (home.root() / "opened").string() + "\n");
    write_file(bin / "xdg-mime", "#!/bin/sh\nif [ \"$2\" = filetype ]; then echo text/plain; else cat " +
                                     (home.root() / "default").string() + "; fi\n");
    for (const char* p : {"xdg-open", "xdg-mime"}) fs::permissions(bin / p, fs::perms::owner_all);
    write_file(apps / "vim.desktop", "[Desktop Entry]\nName=Vim\nExec=vim %F\nTerminal=true\n");
    write_file(apps / "mousepad.desktop", "[Desktop Entry]\nName=Mousepad\nExec=mousepad %F\nTerminal=false\n");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    setenv("XDG_DATA_HOME", (home.root() / "data").c_str(), 1);
    core->feature<torvi::features::DocumentsFeature>().open_document = torvi::features::open_text_or_report;
    const fs::path notices = home.root() / "share/doc/torvi-server" / "THIRD-PARTY-NOTICES.txt";
    write_file(notices, "x");
    using S = torvi::ui::UiSnapshot;
    struct Case {
        const char* program;
        bool ok;
        std::string want;
    };
    const Case cases[] = {
        {"vim.desktop", false,
         "O programa de texto padrão (Vim) roda num terminal, que não abre daqui: o arquivo está em " + notices.string()},
        {"mousepad.desktop", true, "Aberto: THIRD-PARTY-NOTICES.txt"},
    };
    for (const auto& c : cases) {
        write_file(home.root() / "default", std::string(c.program) + "\n");
        fs::remove(home.root() / "opened");
        run(cmd::OpenDocument{1});
        const auto shown = wait_answer(&S::about_answer);
        EXPECT_EQ(shown.about_answer, c.want) << c.program;
        EXPECT_EQ(shown.about_answer_ok, c.ok) << c.program;
        EXPECT_EQ(fs::exists(home.root() / "opened"), c.ok) << c.program << ": handed to the opener";
    }
    unsetenv("XDG_DATA_HOME");
    setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
