#include "update/download.hpp"

#include "link/transfer.hpp"
#include "support/https_server.hpp"
#include "update/https.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace appupdate = torvi::appupdate;
namespace platform = torvi::platform;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i % 251);
    return b;
}

std::array<std::uint8_t, 32> digest_of(const std::vector<std::uint8_t>& b) {
    torvi::transfer::Sha256 h;
    h.update(b);
    return h.finish();
}

// A release of 2.25.0 whose setup is `body`, served in 1000-byte chunks.
struct Rig {
    std::vector<std::uint8_t> published = pattern(5000);
    std::vector<std::uint8_t> body = published;
    std::optional<std::string> fetch_failure;
    int requests = 0;
    std::vector<std::pair<fs::path, std::string>> launched;
    bool launch_ok = true;
    int quits = 0, sites = 0;
    bool by_setup = true;
    std::vector<std::string> log;
    std::string base = "https://dl.example/";
    fs::path dir;
    appupdate::UpdateShared shared;
    std::vector<std::function<void()>> jobs;  // spawned downloads, run when the test says

    Rig() {
        char tmpl[] = "/tmp/torvi-setup.XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~Rig() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void publish() {
        shared.set_release({"2.25.0", appupdate::SetupEntry{"Torvi-Setup.exe", published.size(), digest_of(published)},
                            base});
    }
    appupdate::DownloadServices services() {
        appupdate::DownloadServices sv;
        sv.fetch = [this](std::string_view url, std::uint64_t limit, const platform::ChunkHandler& on_chunk)
            -> std::expected<void, std::string> {
            ++requests;
            if (!url.starts_with("https://")) return std::unexpected("só HTTPS");
            EXPECT_EQ(url, base + "v2.25.0/Torvi-Setup.exe");
            if (fetch_failure) return std::unexpected(*fetch_failure);
            std::uint64_t total = 0;
            for (std::size_t at = 0; at < body.size(); at += 1000) {
                const std::size_t n = std::min<std::size_t>(1000, body.size() - at);
                if (total + n > limit) return std::unexpected("arquivo maior que o esperado");
                total += n;
                on_chunk(std::span(body.data() + at, n));
            }
            return {};
        };
        sv.shared = &shared;
        sv.installed_by_setup = [this] { return by_setup; };
        sv.open_site = [this] { ++sites; };
        sv.folder = [this] { return std::optional(dir); };
        sv.launch = [this](const fs::path& p, std::string_view params) {
            launched.emplace_back(p, std::string(params));
            return launch_ok;
        };
        sv.quit = [this] { ++quits; };
        sv.log = [this](std::string_view l) { log.emplace_back(l); };
        sv.spawn = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        return sv;
    }
    void run() {
        appupdate::run_update(services());
        for (auto& j : jobs) j();
        jobs.clear();
    }
    fs::path setup_path() const { return dir / "Torvi-Setup-2.25.0.exe"; }
};

}  // namespace

TEST(UpdateDownload, VerifiedSetupIsLaunchedOnce) {
    Rig r;
    r.publish();
    r.run();
    ASSERT_EQ(r.launched.size(), 1U);
    EXPECT_EQ(r.launched[0].first, r.setup_path());
    EXPECT_EQ(r.launched[0].second, "/SP- /SILENT /SUPPRESSMSGBOXES /NORESTART");
    EXPECT_EQ(r.quits, 1);
    EXPECT_TRUE(r.shared.state().downloading);
    EXPECT_FLOAT_EQ(r.shared.state().progress, 1.0F);
    EXPECT_EQ(r.log, std::vector<std::string>{"[Atualização] instalando 2.25.0"});
    struct stat st {};
    ASSERT_EQ(::stat(r.setup_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
}

TEST(UpdateDownload, FailuresTable) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"one byte changed", [](Rig& r) { r.body[1234] ^= 1; }, "arquivo diferente do publicado (SHA-256)"},
        {"one byte more", [](Rig& r) { r.body.push_back(0); }, "arquivo maior que o esperado"},
        {"one byte less", [](Rig& r) { r.body.pop_back(); }, "download incompleto"},
        {"closed mid-body", [](Rig& r) { r.fetch_failure = "download interrompido"; }, "download interrompido"},
        {"404", [](Rig& r) { r.fetch_failure = "o servidor respondeu 404"; }, "o servidor respondeu 404"},
        {"http base", [](Rig& r) { r.base = "http://dl.example/"; }, "só HTTPS"},
    };
    for (const auto& c : cases) {
        Rig r;
        c.change(r);
        r.publish();
        r.run();
        const auto st = r.shared.state();
        EXPECT_EQ(st.error, c.error) << c.name;
        EXPECT_FALSE(st.downloading) << c.name;
        EXPECT_TRUE(r.launched.empty()) << c.name;
        EXPECT_FALSE(fs::exists(r.setup_path())) << c.name;
        ASSERT_EQ(r.log.size(), 1U) << c.name;
        EXPECT_EQ(r.log[0], "[Atualização] 2.25.0: " + c.error) << c.name;
    }
}

TEST(UpdateDownload, WhatTheRequestDoesBeforeDownloading) {
    {
        Rig r;  // nothing known
        r.run();
        EXPECT_EQ(r.requests + r.sites, 0);
    }
    {
        Rig r;  // not newer than the running version
        r.shared.set_release({"2.24.3", appupdate::SetupEntry{"s", 1, {}}, r.base});
        r.run();
        EXPECT_EQ(r.requests + r.sites, 0);
    }
    {
        Rig r;  // not installed by a setup: the site, no request
        r.by_setup = false;
        r.publish();
        r.run();
        EXPECT_EQ(r.sites, 1);
        EXPECT_EQ(r.requests, 0);
    }
    {
        Rig r;  // no setup line: the site
        r.shared.set_release({"2.25.0", std::nullopt, r.base});
        r.run();
        EXPECT_EQ(r.sites, 1);
        EXPECT_EQ(r.requests, 0);
    }
    {
        Rig r;  // a second request while the first downloads starts nothing
        r.publish();
        appupdate::run_update(r.services());
        appupdate::run_update(r.services());
        EXPECT_EQ(r.jobs.size(), 1U);
        for (auto& j : r.jobs) j();
        EXPECT_EQ(r.requests, 1);
    }
    {
        Rig r;  // a request after a failure starts afresh
        r.body[0] ^= 1;
        r.publish();
        r.run();
        r.body[0] ^= 1;
        r.run();
        EXPECT_EQ(r.shared.state().error, "");
        EXPECT_EQ(r.launched.size(), 1U);
    }
}

TEST(UpdateDownload, LeftoverOrPlantedFileIsReplacedNotWrittenThrough) {
    Rig r;
    const fs::path victim = r.dir / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, r.setup_path());
    r.publish();
    r.run();
    ASSERT_EQ(r.launched.size(), 1U);
    EXPECT_FALSE(fs::is_symlink(r.setup_path()));
    std::ifstream in(victim);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

TEST(UpdateDownload, LauncherRefusalKeepsTheVerifiedFile) {
    Rig r;
    r.launch_ok = false;
    r.publish();
    r.run();
    EXPECT_EQ(r.shared.state().error, "o sistema não abriu o instalador");
    EXPECT_FALSE(r.shared.state().downloading);
    EXPECT_TRUE(fs::exists(r.setup_path()));
    EXPECT_EQ(r.quits, 0);
}

TEST(UpdateDownload, SetupFolderIsPrivate) {
    char tmpl[] = "/tmp/torvi-cache.XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const char* old = std::getenv("XDG_CACHE_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CACHE_HOME", tmpl, 1);
    const auto dir = appupdate::setup_folder();
    if (old) ::setenv("XDG_CACHE_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(dir);
    struct stat st {};
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    fs::remove_all(tmpl);
}

TEST(UpdateDownload, ThroughTheRealClient) {
    char tmpl[] = "/tmp/torvi-dl.XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const fs::path root = tmpl;
    // The server serves /files/<name>; the download address ends in v2.25.0/<name>.
    const auto published = pattern(300'000);
    {
        std::ofstream out(root / "Torvi-Setup.exe", std::ios::binary);
        out.write(reinterpret_cast<const char*>(published.data()), static_cast<std::streamsize>(published.size()));
    }
    torvi::testing::HttpsServer server(true, root);
    TORVI_NEED(server);
    const platform::HttpsClient client("Torvi-Server/test", {server.ca_file(), {{"update.test", server.connect_target()}}});
    Rig r;
    r.published = published;
    r.base = "https://update.test/";
    r.publish();
    auto sv = r.services();
    sv.fetch = [&](std::string_view url, std::uint64_t limit, const platform::ChunkHandler& h) {
        // /v2.25.0/<name> is served from the files folder.
        std::string u(url);
        u.replace(u.find("v2.25.0/"), 8, "files/");
        return appupdate::https_get(client, u, limit, h);
    };
    appupdate::run_update(sv);
    for (auto& j : r.jobs) j();
    fs::remove_all(root);
    EXPECT_EQ(r.shared.state().error, "");
    ASSERT_EQ(r.launched.size(), 1U);
}
