// Start to the first answered Discover, against a bare Qt Quick program's
// start to its first UDP echo, both started the same way in the same run.
// Each iteration starts both once, in turn; the counters are the medians.
#include "build_paths.hpp"
#include "phone_wire.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace torvi::bench {
extern const char* const bare_quick_bin;  // generated with this build
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t server_port = 12345;
constexpr std::uint16_t bare_port = 12346;

// A fresh home for every start: nothing is carried over between runs.
struct Home {
    fs::path root;
    Home() {
        std::string pattern = (fs::temp_directory_path() / "torvi-startup-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        for (const char* d : {"home", "config", "state", "cache", "data", "runtime"}) fs::create_directories(root / d);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~Home() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv(*e);
            if (kv.rfind("XDG_", 0) != 0 && kv.rfind("HOME=", 0) != 0 && kv.rfind("QT_", 0) != 0) env.push_back(kv);
        }
        const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", "config"},
                                                               {"XDG_STATE_HOME", "state"},
                                                               {"XDG_CACHE_HOME", "cache"},
                                                               {"XDG_DATA_HOME", "data"},
                                                               {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto& [key, folder] : folders) env.push_back(std::string(key) + "=" + (root / folder).string());
        env.push_back("HOME=" + (root / "home").string());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("QT_QUICK_BACKEND=software");
        return env;
    }
};

// Milliseconds from the spawn to the first datagram back on `port`; negative
// when none came within 20 s.
double first_answer_ms(const std::vector<std::string>& args, std::uint16_t port, const peer::Bytes& probe) {
    const Home home;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto env_text = home.environment();
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto t0 = Clock::now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    double ms = -1;
    std::array<std::uint8_t, 1500> buf{};
    while (Clock::now() - t0 < std::chrono::seconds(20)) {
        (void)::sendto(s, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 1) == 1 && ::recv(s, buf.data(), buf.size(), 0) > 0) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(s);
    return ms;
}

// TORVI_STARTUP_SERVER measures another build of the server, an older one say.
std::string server_binary() {
    const char* other = std::getenv("TORVI_STARTUP_SERVER");
    return other && *other ? other : torvi::build_paths::server_bin;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_StartToFirstDiscoverAgainstBareQuick(benchmark::State& state) {
    std::vector<double> server, bare;
    for (auto _ : state) {
        const double a = first_answer_ms({server_binary()}, server_port, peer::discover());
        const double b = first_answer_ms({torvi::bench::bare_quick_bin, std::to_string(bare_port)}, bare_port, peer::ping(1, 1));
        if (a < 0 || b < 0) {
            state.SkipWithError("no answer within 20 s (is port 12345 free?)");
            return;
        }
        server.push_back(a);
        bare.push_back(b);
        state.SetIterationTime((a + b) / 1000.0);
    }
    state.counters["server_ms"] = median(server);
    state.counters["bare_quick_ms"] = median(bare);
    state.counters["ratio"] = median(server) / median(bare);
}
BENCHMARK(BM_StartToFirstDiscoverAgainstBareQuick)->UseManualTime()->Iterations(15)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace
