#include "update/check.hpp"

#include "support/https_server.hpp"
#include "update/https.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include <unistd.h>

namespace appupdate = torvi::appupdate;
namespace platform = torvi::platform;

namespace {

const std::string digest(64, 'b');
std::string manifest(const std::string& version) { return "torvi 1\nversion " + version + "\n"; }

// Answers each source's address with a body, or a failure text.
struct FakeSources {
    std::map<std::string, std::expected<std::string, std::string>> answers;
    appupdate::UpdateShared shared;
    std::vector<std::string> log;
    std::vector<std::string> announced;

    appupdate::CheckServices services() {
        appupdate::CheckServices sv;
        sv.sources = {{"https://one/m", "https://one/dl/"}, {"https://two/m", "https://two/dl/"}};
        sv.fetch = [this](std::string_view url, std::uint64_t, const platform::ChunkHandler& on_chunk)
            -> std::expected<void, std::string> {
            const auto it = answers.find(std::string(url));
            if (it == answers.end()) return std::unexpected("sem conexão com host");
            if (!it->second) return std::unexpected(it->second.error());
            on_chunk(std::span(reinterpret_cast<const std::uint8_t*>(it->second->data()), it->second->size()));
            return {};
        };
        sv.shared = &shared;
        sv.log = [this](std::string_view l) { log.emplace_back(l); };
        sv.announce = [this](std::string t) { announced.push_back(std::move(t)); };
        return sv;
    }
};

}  // namespace

TEST(UpdateCheck, CycleTable) {
    struct Case {
        const char* name;
        std::optional<std::string> one, two;  // manifest bodies; none: that source fails
        std::optional<std::string> available;
        std::string release_base;  // empty: no release taken
    };
    const Case cases[] = {
        {"source 1 newer", manifest("2.25.0"), {}, "2.25.0", "https://one/dl/"},
        {"source 1 fails, 2 valid", {}, manifest("2.25.0"), "2.25.0", "https://two/dl/"},
        {"equal versions: the first source", manifest("2.25.0"), manifest("2.25.0"), "2.25.0", "https://one/dl/"},
        {"source 2 higher", manifest("2.25.0"), manifest("2.26.0"), "2.26.0", "https://two/dl/"},
        {"same as running", manifest("2.24.3"), {}, {}, "https://one/dl/"},
        {"running padded", manifest("2.24.3.0"), {}, {}, "https://one/dl/"},
        {"older", manifest("2.20.0"), {}, {}, "https://one/dl/"},
        {"invalid and failing", std::string("nonsense"), {}, {}, ""},
        {"both fail", {}, {}, {}, ""},
    };
    for (const auto& c : cases) {
        FakeSources f;
        if (c.one) f.answers["https://one/m"] = *c.one;
        if (c.two) f.answers["https://two/m"] = *c.two;
        appupdate::run_check_cycle(f.services());
        EXPECT_EQ(f.shared.state().available, c.available) << c.name;
        const auto release = f.shared.release();
        EXPECT_EQ(f.shared.state().check_failed, c.release_base.empty()) << c.name;
        ASSERT_EQ(release.has_value(), !c.release_base.empty()) << c.name;
        if (release) {
            EXPECT_EQ(release->download_base, c.release_base) << c.name;
        }
        EXPECT_EQ(f.announced.size(), c.available ? 1U : 0U) << c.name;
        const std::size_t failures = (c.one ? 0 : 1) + (c.two ? 0 : 1) + (c.one && *c.one == "nonsense" ? 1 : 0);
        EXPECT_EQ(f.log.size(), failures + (c.available ? 1 : 0)) << c.name;
    }
}

TEST(UpdateCheck, AnnouncesOnceAndAgainAfterAClearedCycle) {
    FakeSources f;
    f.answers["https://one/m"] = manifest("2.25.0");
    auto sv = f.services();
    EXPECT_FALSE(f.shared.state().checked) << "nothing is known before the first check";
    appupdate::run_check_cycle(sv);
    EXPECT_TRUE(f.shared.state().checked);
    appupdate::run_check_cycle(sv);
    EXPECT_EQ(f.announced.size(), 1U);
    // Source 2 fails each time: its line, then the one announcement.
    ASSERT_EQ(f.log.size(), 3U);
    EXPECT_EQ(f.log[0], "[Atualização] verificação falhou (https://two/m): sem conexão com host");
    EXPECT_EQ(f.log[1], "[Atualização] 2.25.0 disponível (atual 2.24.3, https://one/dl/)");

    // Both sources failing keeps what was found: no second announcement.
    f.answers.clear();
    appupdate::run_check_cycle(sv);
    EXPECT_EQ(f.shared.state().available, "2.25.0");
    EXPECT_TRUE(f.shared.state().check_failed);
    EXPECT_EQ(f.announced.size(), 1U);

    f.answers["https://one/m"] = manifest("2.24.3");
    appupdate::run_check_cycle(sv);
    EXPECT_FALSE(f.shared.state().available);
    EXPECT_FALSE(f.shared.state().check_failed) << "a check that succeeds clears the failure";
    f.answers["https://one/m"] = manifest("2.25.0");
    appupdate::run_check_cycle(sv);
    EXPECT_EQ(f.announced.size(), 2U);
}

TEST(UpdateCheck, ThreadWaitsThenChecksEverySixHours) {
    FakeSources f;
    f.answers["https://one/m"] = manifest("2.25.0");
    auto sv = f.services();
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::chrono::seconds> sleeps;
    sv.sleep = [&](std::chrono::seconds s) {
        {
            std::lock_guard lock(m);
            sleeps.push_back(s);
            cv.notify_all();
            if (sleeps.size() < 3) return;
        }
        // Parks the detached thread for good, on objects never destroyed.
        static auto* park = new std::mutex;
        static auto* never = new std::condition_variable;
        std::unique_lock lock(*park);
        never->wait(lock, [] { return false; });
    };
    appupdate::start_update_check(sv);
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return sleeps.size() >= 3; }));
    EXPECT_EQ(sleeps[0], std::chrono::seconds(30));
    EXPECT_EQ(sleeps[1], std::chrono::seconds(21'600));
    EXPECT_EQ(sleeps[2], std::chrono::seconds(21'600));
}

// The real client against a local HTTPS server.
class UpdateHttps : public ::testing::Test {
protected:
    void SetUp() override { TORVI_NEED(server_); }
    platform::HttpsClient client(const torvi::testing::HttpsServer& s) const {
        return platform::HttpsClient("Torvi-Server/test", {server_.ca_file(), {{"update.test", s.connect_target()}}});
    }
    std::expected<std::size_t, std::string> get(const std::string& path, std::uint64_t limit) {
        std::size_t total = 0;
        auto r = appupdate::https_get(client(server_), server_.url(path), limit, [&](std::span<const std::uint8_t> c) {
            total += c.size();
            return true;
        });
        if (!r) return std::unexpected(r.error());
        return total;
    }
    torvi::testing::HttpsServer server_;
};

TEST_F(UpdateHttps, LimitsStatusAndRedirects) {
    EXPECT_EQ(get("bytes/65536", 65'536), 65'536U);
    EXPECT_EQ(get("bytes/65537", 65'536), std::unexpected(std::string("arquivo maior que o esperado")));
    EXPECT_EQ(get("status/404", 65'536), std::unexpected(std::string("o servidor respondeu 404")));
    EXPECT_EQ(get("redirect/bytes/10", 65'536), 10U);
    EXPECT_EQ(get("away?to=http://update.test/bytes/10", 65'536), std::unexpected(std::string("só HTTPS")));
    EXPECT_EQ(get("cut/1000", 65'536), std::unexpected(std::string("download interrompido")));
    EXPECT_EQ(appupdate::https_get(client(server_), "http://update.test/bytes/1", 10,
                                   [](std::span<const std::uint8_t>) { return true; }),
              std::unexpected(std::string("só HTTPS")));
}

TEST_F(UpdateHttps, UntrustedCertificateFailsThatSourceOnly) {
    char tmpl[] = "/tmp/torvi-manifest.XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const std::filesystem::path root = tmpl;
    std::FILE* f = std::fopen((root / "m.txt").c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(manifest("2.25.0").c_str(), f);
    std::fclose(f);
    torvi::testing::HttpsServer trusted(true, root), untrusted(false);
    TORVI_NEED(trusted);
    TORVI_NEED(untrusted);
    // One client reaches both hosts; only the trusted server's CA is given.
    const platform::HttpsClient both("Torvi-Server/test", {trusted.ca_file(),
                                                           {{"update.test", trusted.connect_target()},
                                                            {"other.test", untrusted.connect_target()}}});
    appupdate::UpdateShared shared;
    std::vector<std::string> log;
    appupdate::CheckServices sv;
    sv.sources = {{"https://other.test/files/m.txt", "https://other.test/dl/"},
                  {"https://update.test/files/m.txt", "https://update.test/dl/"}};
    sv.fetch = [&](std::string_view url, std::uint64_t limit, const platform::ChunkHandler& h) {
        return appupdate::https_get(both, url, limit, h);
    };
    sv.shared = &shared;
    sv.log = [&](std::string_view l) { log.emplace_back(l); };
    sv.announce = [](std::string) {};
    appupdate::run_check_cycle(sv);
    std::filesystem::remove_all(root);
    EXPECT_EQ(shared.state().available, "2.25.0");
    ASSERT_EQ(shared.release()->download_base, "https://update.test/dl/");
    ASSERT_GE(log.size(), 1U);
    EXPECT_TRUE(log[0].starts_with("[Atualização] verificação falhou (https://other.test/files/m.txt): sem resposta ("))
        << log[0];
}

// Only the places the owner names are asked; with none the check has nothing
// to ask and the window says so.
TEST(UpdateSources, OnlyTheAddressesTheOwnerNames) {
    torvi::owner::Owner o;
    EXPECT_TRUE(appupdate::update_sources(o).empty());
    o.repository = "https://site.example/src";
    auto sources = appupdate::update_sources(o);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].manifest_url, "https://site.example/src/releases/latest/download/torvi-latest.txt");
    EXPECT_EQ(sources[0].download_base, "https://site.example/src/releases/download/");
    o.site = "https://site.example/";
    sources = appupdate::update_sources(o);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1].manifest_url, "https://site.example/torvi-latest.txt");
    EXPECT_EQ(sources[1].download_base, "https://site.example/dl/");
    o.repository.clear();
    sources = appupdate::update_sources(o);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].manifest_url, "https://site.example/torvi-latest.txt");
}
