#include "harness.hpp"
#include "phone_wire.hpp"
#include "phone_udp.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;

namespace {

constexpr const char* start_line = "=== Torvi Server 2.24.3 iniciado ===";
constexpr const char* debug_banner = ">>> Torvi v9 SERVER (debug) <<<";

}  // namespace

TEST(CommandLine, HelpVersionAndErrors) {
    Sandbox box;
    auto help = box.run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* opt : {"-d", "--debug", "--tray", "--send", "--notify", "--quiet", "-h", "--help", "-V",
                            "--version"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    for (const char* hidden : {"--audio-driver", "--net-metric", "--uninstall"})
        EXPECT_EQ(help.out.find(hidden), std::string::npos) << hidden;

    auto version = box.run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_NE(version.out.find("2.24.3"), std::string::npos);

    auto bad = box.run({"--net-metric", "12"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("torvi-server"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("--help"), std::string::npos) << bad.err;

    // None of these is a server start: nothing is logged.
    EXPECT_FALSE(std::filesystem::exists(box.log_path()));
}

TEST(CommandLine, OneShotModesEndWithTheirCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"--notify", "   "}, 4},           // blank title: not even a connection
        {{"--notify", "Oi", "texto"}, 3},   // no running instance
        {{"--net-metric", "x", "0"}, 2},    // not a number
        {{"--net-metric", "99", "0"}, 3},   // no such USB adapter
        {{"--uninstall"}, 0},
        // No driver to switch on this system, whatever the device.
        {{"--audio-driver", "apply", "X"}, 20},
        {{"--audio-driver", "restore", "HDAUDIO\\FUNC_01"}, 20},
    };
    for (const auto& c : cases) {
        Sandbox box;
        auto r = box.run(c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}

// After a start, the uninstaller's pass leaves no file of the program outside
// its settings and state: the file managers' entries, the login entry and the
// MIME cache that named an earlier version's entry all go or are cleaned. No
// camera is registered per user here, and the log says so rather than that
// one went.
TEST(CommandLine, UninstallLeavesNothingOutsideTheState) {
    namespace fs = std::filesystem;
    Sandbox box;
    const fs::path data = box.root() / "data";
    const fs::path config = box.root() / "config";
    // A version between removed its entry and left the cache naming it.
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications" / "mimeinfo.cache") << "[MIME Cache]\ninode/directory=torvi-send.desktop;\n";
    fs::create_directories(config / "autostart");
    std::ofstream(config / "autostart" / "torvi-server.desktop")
        << "[Desktop Entry]\nType=Application\nName=Torvi Server\nExec=torvi-server --tray\n";
    const fs::path script = data / "nautilus" / "scripts" / "Torvi (celular)";
    {
        Server first(box);
        ASSERT_TRUE(first.wait_ready()) << box.read_log();
        // The core writes them as it starts, beside the window's own start.
        const fs::path thunar = data / "Thunar" / "sendto" / "torvi-send.desktop";
        for (int i = 0; i < 600 && !(fs::exists(script) && fs::exists(thunar)); ++i) std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(fs::exists(script));
        EXPECT_TRUE(fs::exists(thunar));
    }
    const auto r = box.run({"--uninstall"});
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> left;
    for (const fs::path& top : {data, config}) {
        for (const auto& e : fs::recursive_directory_iterator(top)) {
            if (e.path().parent_path() == box.config_dir() || !e.is_regular_file()) continue;
            std::string text = torvi::e2e::read_file(e.path()) + e.path().filename().string();
            for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (text.find("torvi") != std::string::npos) left.push_back(e.path().string());
        }
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    const std::string log = box.read_log();
    EXPECT_NE(log.find("[Desinstalação] nenhuma Torvi Camera registrada para este usuário; entradas dos "
                       "gerenciadores de arquivos e o início com a sessão removidos"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Torvi Camera removida"), std::string::npos) << log;
}

TEST(Startup, FirstStartLogsBannerAndSecondStartRaisesTheFirst) {
    Sandbox box;
    Server first(box);
    ASSERT_TRUE(first.wait_ready()) << box.read_log();
    std::string log = box.read_log();
    auto start = log.find(start_line);
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_NE(log.find(debug_banner, start), std::string::npos) << log;
    // The log lines carry a UTC stamp.
    EXPECT_EQ(log[4], '-');
    EXPECT_EQ(log.substr(log.find('\n') - 1, 1), "=");
    // Nothing has changed a setting, so no settings file exists yet.
    EXPECT_FALSE(std::filesystem::exists(box.config_dir() / "settings.txt"));

    std::size_t before = log.size();
    auto second = box.run({});
    EXPECT_EQ(second.exit_code, 0);
    ASSERT_TRUE(first.wait_for_log("[UI] outra instância pediu a janela", 10s, before));
    log = box.read_log();
    EXPECT_EQ(torvi::e2e::count_of(log, start_line), 2u) << log;
    EXPECT_EQ(torvi::e2e::count_of(log, debug_banner), 1u) << log;

    // A --tray start is a second start too.
    EXPECT_EQ(box.run({"--tray"}).exit_code, 0);
    EXPECT_TRUE(first.running());

    // A clean end takes its lock and socket away.
    const auto runtime = box.root() / "runtime";
    EXPECT_TRUE(std::filesystem::exists(runtime / "TorviServerSingleInstance.lock"));
    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.wait_exit(30s), 0);
    for (const char* f : {"TorviServerSingleInstance.lock", "TorviServerSingleInstance.sock"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(runtime / f))) << f;
}

namespace {

// A network namespace of this test's own with its loopback up, where an
// earlier test's connections lingering in TIME_WAIT cannot hold the port.
// False where the test may not make one (not root); it then shares the host's.
bool private_loopback() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &r) == 0;
    r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &r) == 0;
    ::close(s);
    return ok;
}

}  // namespace

TEST(Startup, SendThatCannotBeHandedOverFailsLoudly) {
    (void)private_loopback();
    // Another program holds TCP 12345 without listening: the running
    // instance has no listener, so the hand-over cannot succeed and the
    // paths must not be dropped with a success code.
    int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(12345);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "TCP 12345 is taken";
    Sandbox box;
    Server first(box);
    ASSERT_TRUE(first.wait_for_log("[UPD] TCP 12345 indisponível:")) << box.read_log();
    auto file = box.root() / "a.txt";
    std::ofstream(file) << "x";
    auto r = box.run({"--send", file.string()});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(first.running());
    ::close(blocker);
}

TEST(Startup, StartsInTrayAndRunsUntilStopped) {
    Sandbox box;
    Server s(box, {"--tray", "--debug"});
    ASSERT_TRUE(s.wait_ready()) << box.read_log();
    EXPECT_TRUE(s.running());
    EXPECT_NE(torvi::e2e::read_file(box.root() / "server.out").find(debug_banner), std::string::npos);
}

// A settings file or a log that is not a plain file (a FIFO, a folder, a
// link) or not text must neither stop the start nor vanish: the program
// answers on its port, keeps the damaged settings aside as settings.txt.bad
// and says so, and says on its standard error when it has no log.
namespace {

void damaged_write(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// What is at `p`, the link itself when it is one.
std::filesystem::file_type damaged_kind(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type();
}

struct DamagedFault {
    const char* what;
    std::filesystem::file_type kind;  // what it is, and stays
    std::function<void(const std::filesystem::path&, const Sandbox&)> make;
};

std::filesystem::path damaged_elsewhere(const Sandbox& box) { return box.root() / "elsewhere.txt"; }

const std::vector<DamagedFault>& damaged_faults() {
    static const std::vector<DamagedFault> rows = {
        {"a FIFO", std::filesystem::file_type::fifo,
         [](const std::filesystem::path& p, const Sandbox&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", std::filesystem::file_type::directory,
         [](const std::filesystem::path& p, const Sandbox&) { std::filesystem::create_directories(p); }},
        {"a link to a file elsewhere", std::filesystem::file_type::symlink,
         [](const std::filesystem::path& p, const Sandbox& box) {
             damaged_write(damaged_elsewhere(box), "require_pairing=0\n");
             std::filesystem::create_symlink(damaged_elsewhere(box), p);
         }},
    };
    return rows;
}

// The server answers a Discover: it started.
bool damaged_answers(const Server&) {
    torvi::e2e::Phone phone;
    for (int i = 0; i < 20; ++i) {
        phone.send(peer::discover());
        if (phone.wait_for(peer::type::hello_reply, 1s)) return true;
    }
    return false;
}

}  // namespace

TEST(DamagedFiles, ASettingsFileThatCannotBeReadIsKeptAsideAndSaid) {
    std::vector<DamagedFault> rows = damaged_faults();
    rows.push_back({"not text", std::filesystem::file_type::regular, [](const std::filesystem::path& p, const Sandbox&) {
                        const char bytes[] = "require_pairing=1\n\xff\xfe\x00\x01garbage";
                        damaged_write(p, std::string(bytes, sizeof bytes - 1));
                    }});
    rows.push_back({"no key of ours", std::filesystem::file_type::regular,
                    [](const std::filesystem::path& p, const Sandbox&) { damaged_write(p, "colour=blue\nsize=2\n"); }});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Sandbox box;
        std::filesystem::create_directories(box.config_dir());
        const std::filesystem::path settings = box.config_dir() / "settings.txt";
        row.make(settings, box);
        const std::string before = row.kind == std::filesystem::file_type::regular ? torvi::e2e::read_file(settings) : "";
        Server server(box);
        ASSERT_TRUE(damaged_answers(server)) << box.read_log();
        ASSERT_TRUE(server.wait_for_log("[CONFIG] settings.txt ilegível")) << box.read_log();
        EXPECT_NE(box.read_log().find("guardado como settings.txt.bad"), std::string::npos) << box.read_log();
        const std::filesystem::path kept = box.config_dir() / "settings.txt.bad";
        EXPECT_EQ(damaged_kind(kept), row.kind);
        if (row.kind == std::filesystem::file_type::regular) {
            EXPECT_EQ(torvi::e2e::read_file(kept), before);
        }
        if (row.kind == std::filesystem::file_type::symlink) {
            EXPECT_EQ(torvi::e2e::read_file(damaged_elsewhere(box)), "require_pairing=0\n");
        }
        server.stop();
        // The defaults applied; nothing wrote over the kept file.
        EXPECT_EQ(damaged_kind(kept), row.kind);
    }
}

TEST(DamagedFiles, ALogThatCannotBeOpenedIsSaidAndTheProgramGoesOn) {
    for (const auto& row : damaged_faults()) {
        SCOPED_TRACE(row.what);
        Sandbox box;
        std::filesystem::create_directories(box.state_dir());
        row.make(box.log_path(), box);
        torvi::e2e::write_settings(box, false);
        Server server(box);
        ASSERT_TRUE(damaged_answers(server));
        EXPECT_TRUE(server.running());
        server.stop();
        const std::string err = torvi::e2e::read_file(box.root() / "server.err");
        EXPECT_NE(err.find("torvi-server: O registro "), std::string::npos) << err;
        EXPECT_NE(err.find("não pôde ser aberto"), std::string::npos) << err;
        // Left as it was, and never written through the link.
        EXPECT_EQ(damaged_kind(box.log_path()), row.kind);
        if (row.kind == std::filesystem::file_type::symlink) {
            EXPECT_EQ(torvi::e2e::read_file(damaged_elsewhere(box)), "require_pairing=0\n");
        }
    }
}
