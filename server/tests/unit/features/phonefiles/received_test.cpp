// Files the phone sent to be opened: matched against the requests, opened
// through xdg-open or shown through the file manager.
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "features/phonefiles/received.hpp"
#include "link/link.hpp"
#include "platform/shell.hpp"
#include "support/fake_bus.hpp"
#include "support/fake_file_manager.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
namespace rc = torvi::received;
using namespace std::chrono_literals;
using torvi::test::read_file;
using torvi::test::write_file;

namespace {

TEST(ReceivedNames, TheAddedNumberIsTakenOff) {
    const std::pair<const char*, const char*> cases[] = {
        {"report (2).pdf", "report.pdf"}, {"Foto (12).JPG", "Foto.JPG"}, {"semext (3)", "semext"},
        {"a (b) (2).txt", "a (b).txt"},   {"plain.txt", "plain.txt"},   {"x.tar (2).gz", "x.tar.gz"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(rc::requested_name(in), out) << in;
}

TEST(ReceivedNames, ProgramsAndScriptsAreNotOpened) {
    torvi::test::TempHome home;
    const std::pair<const char*, bool> cases[] = {
        {"setup.EXE", true},  {"report.docm", true}, {"sheet.xlsm", true}, {"run.sh", true},
        {"x.desktop", true},  {"a.AppImage", true},  {"p.py", true},       {"pkg.deb", true},
        {"report.pdf", false}, {"semext", false},    {"foto.jpg", false},  {"a.tar.gz", false},
    };
    for (const auto& [name, blocked] : cases) {
        write_file(home.root() / name, "x");
        EXPECT_EQ(rc::must_not_open(home.root() / name), blocked) << name;
    }
    const fs::path exec = home.root() / "notes.txt";
    write_file(exec, "#!/bin/sh\n");
    fs::permissions(exec, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_TRUE(rc::must_not_open(exec));
}


std::set<std::string> lines_of(const fs::path& p) {
    std::set<std::string> out;
    std::istringstream in(fs::exists(p) ? read_file(p) : "");
    for (std::string l; std::getline(in, l);) out.insert(l);
    return out;
}

bool wait_for_line(const fs::path& p, const std::string& line) {
    for (int i = 0; i < 400; ++i) {
        if (lines_of(p).contains(line)) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

class OpenRequested : public ::testing::Test {
protected:
    void SetUp() override {
        torvi::i18n::init_language("pt");
        torvi::appstate::detail::reset();
        {
            auto& p = torvi::link::pending_opens();
            std::lock_guard lk(p.mu);
            p.entries.clear();
        }
        bin = home.root() / "bin";
        fs::create_directories(bin);
        opened = home.root() / "opened";
        // Nothing opens a ".nada" file: xdg-open's exit status for that.
        write_file(bin / "xdg-open", "#!/bin/sh\ncase \"$1\" in *.nada) exit 4;; esac\necho \"$*\" >> " +
                                         opened.string() + "\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        // Nor does the desktop name a default program for any type.
        write_file(bin / "xdg-mime", "#!/bin/sh\nexit 4\n");
        fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
        old_path = std::getenv("PATH");
        setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
        if (const char* d = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = d;
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        if (old_bus)
            setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void request(const std::string& name, std::chrono::steady_clock::time_point at) {
        auto& p = torvi::link::pending_opens();
        std::lock_guard lk(p.mu);
        p.entries.push_back({name, at, torvi::answer::Reply([this, name](bool ok, std::string text) {
                                 std::lock_guard told_lock(told_mu);
                                 told.emplace_back(name, ok, std::move(text));
                             })});
    }
    // What each request's click was answered on arrival: name, ok, text.
    std::mutex told_mu;
    std::vector<std::tuple<std::string, bool, std::string>> told;
    fs::path received(const std::string& name) {
        const fs::path f = home.root() / "Abrir" / name;
        write_file(f, "conteúdo");
        return f;
    }

    torvi::test::TempHome home;
    fs::path bin, opened;
    std::string old_path;
    std::optional<std::string> old_bus;
};

TEST_F(OpenRequested, RequestedFilesOpenAndProgramsAreOnlyShown) {
    const fs::path shown = home.root() / "shown";
    torvi::test::FakeBusService fm(home.root(), torvi::test::fake_file_manager, {shown.string()});
    TORVI_NEED(fm);
    setenv("DBUS_SESSION_BUS_ADDRESS", fm.address().c_str(), 1);
    const auto now = std::chrono::steady_clock::now();

    // Letter case and the clash number are ignored.
    request("REPORT.pdf", now - 60s);
    const auto report = received("report (2).pdf");
    rc::open_requested(report, now);
    EXPECT_TRUE(wait_for_line(opened, report.string()));

    const char* programs[] = {"setup.EXE", "report.docm", "run.sh", "x.desktop"};
    for (const char* name : programs) {
        request(name, now);
        const auto f = received(name);
        rc::open_requested(f, now);
        EXPECT_TRUE(wait_for_line(shown, torvi::platform::file_uri(f))) << name;
    }
    request("notes.txt", now);
    const auto exec = received("notes.txt");
    fs::permissions(exec, fs::perms::owner_exec, fs::perm_options::add);
    rc::open_requested(exec, now);
    EXPECT_TRUE(wait_for_line(shown, torvi::platform::file_uri(exec)));

    // Not requested, and requested too long ago: left alone.
    const auto stranger = received("stranger.pdf");
    rc::open_requested(stranger, now);
    request("old.pdf", now - 1801s);
    const auto old = received("old.pdf");
    rc::open_requested(old, now);
    EXPECT_TRUE(fs::exists(stranger) && fs::exists(old));

    // A last opened file shows the earlier starts are done.
    request("last.txt", now);
    const auto last = received("last.txt");
    rc::open_requested(last, now);
    ASSERT_TRUE(wait_for_line(opened, last.string()));
    EXPECT_EQ(lines_of(opened), (std::set<std::string>{report.string(), last.string()}));

    const auto feed = torvi::appstate::activity_copy();
    ASSERT_EQ(feed.size(), 9u);
    EXPECT_EQ(feed[1].text, "Arquivo do celular não pedido, não aberto: old.pdf");
    EXPECT_EQ(feed[1].kind, torvi::appstate::kind::failure);
    EXPECT_EQ(feed[2].text, "Arquivo do celular não pedido, não aberto: stranger.pdf");
    EXPECT_EQ(feed[4].text, "x.desktop: programa/atalho não é aberto direto, mostrado na pasta");
    EXPECT_EQ(feed[4].kind, torvi::appstate::kind::failure);
    EXPECT_EQ(feed[8].text, "Aberto do celular: report (2).pdf");
    EXPECT_EQ(feed[8].kind, torvi::appstate::kind::file);
    const auto rows = torvi::appstate::with_state([](auto& s) { return s.history; });
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows.back().name, "report (2).pdf");
    EXPECT_EQ(rows.back().status, "Aberto (cópia temporária)");
    EXPECT_TRUE(rows.back().ok);
    EXPECT_EQ(rows.back().path, report);
    // Each click's answer is what its file came to.
    std::lock_guard lk(told_mu);
    ASSERT_EQ(told.size(), 7u);
    EXPECT_EQ(told[0], std::make_tuple(std::string("REPORT.pdf"), true, std::string("Aberto do celular: report (2).pdf")));
    EXPECT_EQ(told[4], std::make_tuple(std::string("x.desktop"), false,
                                       std::string("x.desktop: programa/atalho não é aberto direto, mostrado na pasta")));
}

// A requested file that nothing opens is said so, in the feed and its row.
TEST_F(OpenRequested, AFileNothingOpensIsReportedNotOpened) {
    const auto now = std::chrono::steady_clock::now();
    request("planilha.nada", now);
    const auto f = received("planilha.nada");
    rc::open_requested(f, now);
    const auto feed = torvi::appstate::activity_copy();
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].text, "Nenhum programa abre arquivos .nada");
    EXPECT_EQ(feed[0].kind, torvi::appstate::kind::failure);
    const auto rows = torvi::appstate::with_state([](auto& s) { return s.history; });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.back().status, "Não aberto (cópia temporária)");
    EXPECT_FALSE(rows.back().ok) << "a file nothing opened is a failed row";
    // The click's answer is the failure now, not the request that was sent.
    using Told = std::tuple<std::string, bool, std::string>;
    EXPECT_EQ(told, (std::vector<Told>{{"planilha.nada", false, "Nenhum programa abre arquivos .nada"}}));
}

}  // namespace
