#include "core/cli.hpp"

#include "base/i18n.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cli = torvi::cli;
using cli::Args;
using Texts = std::vector<std::string>;

namespace {
Args args_with(const std::function<void(Args&)>& f) {
    Args a;
    f(a);
    return a;
}
}  // namespace

TEST(Cli, AcceptedCommandLines) {
    const std::vector<std::pair<Texts, Args>> cases = {
        {{}, Args{}},
        {{"-d", "--tray", "--quiet"}, args_with([](Args& a) { a.debug = a.tray = a.quiet = true; })},
        {{"--send", "a.txt", "b.txt", "--send", "c.txt"},
         args_with([](Args& a) { a.send = {"a.txt", "b.txt", "c.txt"}; })},
        {{"--send", "/tmp/\xff.bin"}, args_with([](Args& a) { a.send = {"/tmp/\xff.bin"}; })},
        {{"--notify", "Título"}, args_with([](Args& a) { a.notify = Texts{"Título"}; })},
        {{"--notify", "T", "corpo", "--quiet"}, args_with([](Args& a) {
             a.notify = Texts{"T", "corpo"};
             a.quiet = true;
         })},
        {{"--notify", ""}, args_with([](Args& a) { a.notify = Texts{""}; })},
        {{"--notify", "a", "b", "--notify", "c"}, args_with([](Args& a) { a.notify = Texts{"a", "b", "c"}; })},
        {{"--net-metric", "12", "13"}, args_with([](Args& a) { a.net_metric = Texts{"12", "13"}; })},
        {{"--net-metric", "x", "y"}, args_with([](Args& a) { a.net_metric = Texts{"x", "y"}; })},
        {{"--audio-driver", "apply", "CABLE Output", "--uninstall"}, args_with([](Args& a) {
             a.audio_driver = Texts{"apply", "CABLE Output"};
             a.uninstall = true;
         })},
        {{"--notify=Título", "texto"}, args_with([](Args& a) { a.notify = Texts{"Título", "texto"}; })},
    };
    for (const auto& [argv, expected] : cases) {
        auto r = cli::parse(argv);
        ASSERT_TRUE(r) << ::testing::PrintToString(argv) << "\n" << r.error().text;
        EXPECT_EQ(*r, expected) << ::testing::PrintToString(argv);
    }
}

TEST(Cli, RejectedCommandLinesExitTwoOnStderr) {
    torvi::i18n::init_language("en");
    const std::vector<std::pair<Texts, std::string>> cases = {
        {{"--send"}, "--send"},
        {{"--send", "--tray"}, "--send"},
        {{"--send", "-x.txt"}, "--send"},
        {{"--send", "a.txt", "-x.txt"}, "'-x.txt'"},
        {{"--send", "a", "-"}, "'-'"},
        {{"--notify"}, "--notify"},
        {{"--notify", "a", "b", "c"}, "'c'"},
        {{"--net-metric", "12"}, "--net-metric"},
        {{"--net-metric", "12", "13", "14"}, "'14'"},
        {{"--net-metric", "-1", "13"}, "--net-metric"},
        {{"--net-metric", "1", "2", "--net-metric", "3"}, "--net-metric"},
        {{"--audio-driver", "apply"}, "--audio-driver"},
        {{"--tray", "--tray"}, "--tray"},
        {{"-d", "--debug"}, "--debug"},
        {{"--quiet", "--quiet"}, "--quiet"},
        {{"--tray=1"}, "--tray"},
        {{"stray"}, "'stray'"},
        {{"--bogus"}, "'--bogus'"},
        {{"-x"}, "'-x'"},
        {{"-dd"}, "'-dd'"},
        {{"--", "a"}, "'--'"},
        {{"--notify", "T\xff"}, "UTF-8"},
        {{"--net-metric", "1", "\xc3"}, "UTF-8"},
        {{"--bogus\xff"}, "'--bogus\xEF\xBF\xBD'"},
    };
    for (const auto& [argv, needle] : cases) {
        auto r = cli::parse(argv);
        ASSERT_FALSE(r) << ::testing::PrintToString(argv);
        const auto& e = r.error();
        EXPECT_EQ(e.code, 2);
        EXPECT_FALSE(e.to_stdout);
        EXPECT_NE(e.text.find(needle), std::string::npos) << ::testing::PrintToString(argv) << "\n" << e.text;
        EXPECT_NE(e.text.find("Usage: torvi-server [OPTIONS]"), std::string::npos);
        EXPECT_NE(e.text.find("--help"), std::string::npos);
    }
    torvi::i18n::init_language("pt");
}

// A bad command line is answered in the program's language, frame included,
// with no English left in it.
TEST(Cli, ErrorsFollowTheLanguage) {
    const struct {
        Texts argv;
        const char* pt;
        const char* fr;
    } cases[] = {
        {{"stray"}, "erro: argumento inesperado 'stray'", "erreur : argument inattendu 'stray'"},
        {{"--tray=1"}, "erro: a opção --tray não aceita valor", "erreur : l'option --tray n'accepte pas de valeur"},
        {{"-d", "--debug"}, "erro: a opção --debug não pode ser usada mais de uma vez",
         "erreur : l'option --debug ne peut pas être utilisée plus d'une fois"},
        {{"--send"}, "erro: a opção --send precisa de pelo menos 1 valor <ARQUIVO>, recebeu 0",
         "erreur : l'option --send demande au moins 1 valeur <FICHIER>, reçu 0"},
        {{"--notify", "--quiet"}, "erro: a opção --notify precisa de pelo menos 1 valor <TEXTO>, recebeu 0",
         "erreur : l'option --notify demande au moins 1 valeur <TEXTE>, reçu 0"},
        {{"--net-metric", "12"}, "erro: a opção --net-metric precisa de 2 valores <IPV4> <IPV6>, recebeu 1",
         "erreur : l'option --net-metric demande 2 valeurs <IPV4> <IPV6>, reçu 1"},
        {{"--notify", "T\xff"}, "erro: UTF-8 inválido em um valor de --notify",
         "erreur : UTF-8 non valide dans une valeur de --notify"},
    };
    const struct {
        const char* lang;
        const char* frame[2];
        std::vector<const char*> foreign;
    } languages[] = {
        {"pt", {"Uso: torvi-server [OPÇÕES]", "Para mais informações, tente '--help'."},
         {"error", "Usage", "option", "value", "FILE", "For more"}},
        {"fr", {"Utilisation : torvi-server [OPTIONS]", "Pour plus d'informations, essayez '--help'."},
         {"erro:", "Usage", "opção", "valor", "ARQUIVO", "TEXTO", "For more"}},
    };
    for (const auto& l : languages) {
        torvi::i18n::init_language(l.lang);
        for (const auto& c : cases) {
            auto r = cli::parse(c.argv);
            ASSERT_FALSE(r) << ::testing::PrintToString(c.argv);
            const std::string& text = r.error().text;
            const std::string first = text.substr(0, text.find('\n'));
            EXPECT_EQ(first, std::string(l.lang) == "pt" ? c.pt : c.fr) << l.lang;
            for (const char* s : l.frame) EXPECT_NE(text.find(s), std::string::npos) << l.lang << ": " << s << "\n" << text;
            for (const char* s : l.foreign) EXPECT_EQ(text.find(s), std::string::npos) << l.lang << ": " << s << "\n" << text;
        }
    }
    torvi::i18n::init_language("pt");
}

TEST(Cli, HelpListsPublicOptionsOnly) {
    torvi::i18n::init_language("pt");
    unsetenv("XDG_CURRENT_DESKTOP");
    for (const char* flag : {"-h", "--help"}) {
        auto r = cli::parse(Texts{flag});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, 0);
        EXPECT_TRUE(r.error().to_stdout);
        const std::string& help = r.error().text;
        for (const char* shown : {"-d, --debug", "--tray", "--send <ARQUIVO>", "--notify <TEXTO>", "--quiet",
                                  "-h, --help", "-V, --version", "Logs detalhados no console",
                                  "Inicia com a janela na bandeja, ou minimizada onde não há bandeja (entrada "
                                  "“Iniciar com a sessão do sistema”)",
                                  "Envia arquivos ao celular (pela entrada do Torvi no menu do gerenciador de "
                                  "arquivos, onde houver, ou “Enviar ao celular” na janela)",
                                  "Aviso no celular: --notify \"Título\" [\"texto\"]. Código de saída: 0 entregue, 2 "
                                  "celular desconectado, 3 servidor fechado, 5 app antigo no celular"})
            EXPECT_NE(help.find(shown), std::string::npos) << shown;
        for (const char* windows : {"Windows", "Explorer"}) EXPECT_EQ(help.find(windows), std::string::npos) << windows;
        for (const char* hidden : {"--audio-driver", "--net-metric", "--uninstall"})
            EXPECT_EQ(help.find(hidden), std::string::npos) << hidden;
        EXPECT_LT(help.find("--debug"), help.find("--quiet"));
    }
}

// --send names the entry as this desktop's file manager shows it, in the
// help's language, as the start writes it.
TEST(Cli, SendHelpNamesTheEntryThisDesktopsFileManagerShows) {
    struct Case {
        const char* lang;
        const char* desktop;
        const char* shown;
    };
    const Case cases[] = {
        {"pt", "GNOME", "(clique direito → Scripts → Torvi (celular) no gerenciador de arquivos, ou “Enviar ao celular” na janela)"},
        {"pt", "KDE", "(clique direito → Enviar ao celular pelo Torvi no gerenciador de arquivos,"},
        {"en", "KDE", "(right-click → Send to the phone with Torvi in the file manager, or “Send to phone” in the window)"},
        {"es", "XFCE", "(clic derecho → Enviar a → Enviar al celular con Torvi en el gestor de archivos,"},
        {"fr", "X-Cinnamon", "(clic droit → Envoyer au téléphone avec Torvi dans le gestionnaire de fichiers,"},
        {"pt", "LXDE", "(pela entrada do Torvi no menu do gerenciador de arquivos, onde houver,"},
        {"en", "", "(through Torvi's entry in the file manager's menu, where there is one,"},
    };
    for (const auto& c : cases) {
        torvi::i18n::init_language(c.lang);
        setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        auto r = cli::parse(Texts{"--help"});
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().text.find(c.shown), std::string::npos) << c.lang << " " << c.desktop << "\n" << r.error().text;
    }
    unsetenv("XDG_CURRENT_DESKTOP");
    torvi::i18n::init_language("pt");
}

// The whole help follows the language of the moment, its frame and value
// names too; no other language's words are left in it.
TEST(Cli, HelpFollowsTheLanguage) {
    const struct {
        const char* lang;
        std::vector<const char*> shown;
        std::vector<const char*> foreign;
    } cases[] = {
        {"pt", {"Uso: torvi-server [OPÇÕES]", "Opções:", "<ARQUIVO>", "<TEXTO>", "Logs detalhados no console", "Mostra esta ajuda"},
         {"Usage", "Options", "Print", "Abrir com"}},
        {"en", {"Usage: torvi-server [OPTIONS]", "Options:", "<FILE>", "<TEXT>", "Detailed logs on the console", "Shows this help"},
         {"Uso", "ARQUIVO", "TEXTO", "Print", "Open with"}},
        {"es", {"Uso: torvi-server [OPCIONES]", "Opciones:", "<ARCHIVO>", "<TEXTO>", "Registros detallados en la consola",
                "Muestra esta ayuda"},
         {"Usage", "ARQUIVO", "Print", "Abrir con"}},
        {"fr", {"Utilisation : torvi-server [OPTIONS]", "Options :", "<FICHIER>", "<TEXTE>",
                "Journaux détaillés dans la console", "Affiche cette aide"},
         {"Usage", "ARQUIVO", "TEXTO", "Print", "Ouvrir avec"}},
    };
    for (const auto& c : cases) {
        torvi::i18n::init_language(c.lang);
        auto r = cli::parse(Texts{"--help"});
        ASSERT_FALSE(r);
        const std::string& help = r.error().text;
        for (const char* s : c.shown) EXPECT_NE(help.find(s), std::string::npos) << c.lang << ": " << s << "\n" << help;
        for (const char* s : c.foreign) EXPECT_EQ(help.find(s), std::string::npos) << c.lang << ": " << s << "\n" << help;
    }
    torvi::i18n::init_language("pt");
}

TEST(Cli, VersionIsNameAndNumber) {
    for (const char* flag : {"-V", "--version"}) {
        auto r = cli::parse(Texts{flag});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, 0);
        EXPECT_TRUE(r.error().to_stdout);
        EXPECT_EQ(r.error().text, "torvi-server 2.24.3\n");
    }
}

TEST(Cli, ArgvSkipsProgramPath) {
    const char* argv[] = {"/usr/bin/torvi-server", "--send", "x"};
    auto r = cli::parse(3, argv);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->send, std::vector<std::filesystem::path>{"x"});
}
