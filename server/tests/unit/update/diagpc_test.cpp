#include "update/diagpc.hpp"

#include "platform/osinfo.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
namespace diag = torvi::diagpc;
using torvi::test::read_file;
using torvi::test::write_file;

namespace {

diag::ReportContext context() {
    return {"2024-01-31 08:05:09Z", "Debian GNU/Linux 12 (bookworm)", "aguardando o celular…",
            {"2024-01-31 08:05:01Z [CONN] um", "2024-01-31 08:05:02Z [AUDIO] dois"}};
}

diag::SessionFacts session() {
    diag::SessionFacts s;
    s.app_version = "2.14";
    s.config.bitrate = 128000;
    s.config.frame_units = 2;
    s.config.mode = 2;
    s.rtt_ms = 12.04f;
    s.streaming = true;
    s.capture = diag::SessionFacts::Capture{"Alto-falantes", "48000 Hz · 2 ch · f32", "período padrão (10 ms)"};
    return s;
}

TEST(Diagnostics, ReportWithSessionOfferAndLog) {
    torvi::update::PhoneAppPackage offer;
    offer.version_name = "1.8.0";
    offer.version_code = 108;
    offer.size = 52'428'799;
    const std::string want =
        "Torvi Server 2.24.3 · gerado 2024-01-31 08:05:09Z\n"
        "Linux: Debian GNU/Linux 12 (bookworm)\n"
        "Servidor ligado: true\n"
        "Sessão: app 2.14 · Opus 128 kbps · 5 ms · baixo atraso · RTT 12,0 ms · erro: nenhum\n"
        "Som do PC no celular: ligado (app do celular sem a chave)\n"
        "Captura: Alto-falantes · 48000 Hz · 2 ch · f32 · período padrão (10 ms)\n"
        "desligada\n"
        "APK para o celular: 1.8.0 (código 108, 51199 KB)\n"
        "aguardando o celular…\n"
        "\n"
        "--- log (últimas linhas) ---\n"
        "2024-01-31 08:05:01Z [CONN] um\n"
        "2024-01-31 08:05:02Z [AUDIO] dois\n";
    EXPECT_EQ(diag::pc_diagnostics_text(true, session(), std::string("desligada"), offer, context()), want);
}

TEST(Diagnostics, SessionLinesFollowTheApp) {
    struct Case {
        const char* what;
        std::optional<std::string> version;
        bool pcm;
        bool streaming;
        std::string error;
        const char* lines;  // the session's two lines
    };
    const Case cases[] = {
        {"no version sent", std::nullopt, true, true, "",
         "Sessão: app < 2.5.2 · PCM 16 bits sem perdas · 2,5 ms · RTT 0,0 ms · erro: nenhum\n"
         "Som do PC no celular: ligado (app do celular sem a chave)\n"},
        {"an app with the switch", "2.14.0", false, false, "sem saída",
         "Sessão: app 2.14.0 · Opus 64 kbps · 2,5 ms · RTT 0,0 ms · erro: sem saída\n"
         "Som do PC no celular: desligado\n"},
    };
    for (const auto& c : cases) {
        diag::SessionFacts s;
        s.app_version = c.version;
        s.config.pcm = c.pcm;
        s.config.bitrate = 64000;
        s.config.frame_units = 1;
        s.streaming = c.streaming;
        s.capture_error = c.error;
        const auto t = diag::pc_diagnostics_text(false, s, std::nullopt, std::nullopt, context());
        EXPECT_NE(t.find("Servidor ligado: false\n" + std::string(c.lines) +
                         "APK para o celular: nenhum ao lado do servidor\n"),
                  std::string::npos)
            << c.what << "\n"
            << t;  // no capture line, no camera line
    }
}

TEST(Diagnostics, WithoutSessionOrMicStatus) {
    auto ctx = context();
    ctx.mic_status.reset();
    ctx.system.clear();
    torvi::update::PhoneAppPackage unnamed;  // "?" and code 0
    unnamed.size = 1023;
    const auto t = diag::pc_diagnostics_text(true, std::nullopt, std::string(), unnamed, ctx);
    EXPECT_NE(t.find("\nLinux: \nServidor ligado: true\nSessão: nenhuma\n\nAPK para o celular: ? (código 0, 0 KB)\n\n"
                     "--- log (últimas linhas) ---\n"),
              std::string::npos)
        << t;
}

TEST(Diagnostics, PhoneTextCannotMoveTheMicStatus) {
    auto s = session();
    s.app_version = "x\n--- log";
    const auto t = diag::pc_diagnostics_text(true, s, std::nullopt, std::nullopt, context());
    EXPECT_NE(t.find("nenhum ao lado do servidor\naguardando o celular…\n\n--- log (últimas linhas) ---\n"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("aguardando"), t.rfind("aguardando"));
}

TEST(Diagnostics, FileNameFromTheStamp) {
    EXPECT_EQ(diag::file_name("2024-01-31 08:05:09Z"), "Torvi-diagnostico-PC-2024-01-31-08-05-09Z.txt");
}

TEST(Diagnostics, SavedPrivateReplacingAPlainFileButNeverALink) {
    torvi::test::TempHome home;
    const auto dir = home.root() / "Mesa";
    fs::create_directories(dir);
    const auto saved = diag::save_report(dir, "2024-01-31 08:05:09Z", "um");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, dir / "Torvi-diagnostico-PC-2024-01-31-08-05-09Z.txt");
    EXPECT_EQ(fs::status(*saved).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The same second again replaces it.
    ASSERT_TRUE(diag::save_report(dir, "2024-01-31 08:05:09Z", "dois"));
    EXPECT_EQ(read_file(*saved), "dois");

    const auto target = home.root() / "alvo";
    write_file(target, "intacto");
    fs::create_symlink(target, dir / diag::file_name("2024-01-31 08:05:10Z"));
    EXPECT_FALSE(diag::save_report(dir, "2024-01-31 08:05:10Z", "x"));
    ASSERT_EQ(::mkfifo((dir / diag::file_name("2024-01-31 08:05:11Z")).c_str(), 0600), 0);
    EXPECT_FALSE(diag::save_report(dir, "2024-01-31 08:05:11Z", "x"));  // and does not hang
    EXPECT_EQ(read_file(target), "intacto");
}

TEST(OsRelease, PrettyNameUnquoted) {
    const std::pair<const char*, const char*> cases[] = {
        {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"PRETTY_NAME=Bare\n", "Bare"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$x\"\n", "Say \"hi\" \\ $x"},
        {"NAME=Other\n", ""},
        {"X_PRETTY_NAME=\"no\"\n", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(torvi::platform::os_release_pretty_name(text), want) << text;
}

}  // namespace
