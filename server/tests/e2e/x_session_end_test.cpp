// However a desktop session ends the real server, it ends cleanly: the
// session's signals and the X server going away each run the stop sequence
// (status 0, "[UI] encerrado" naming the cause) and give back a PC volume
// that a phone call lowered.
#include "linked_phone.hpp"
#include "xdisplay.hpp"

#include "../unit/support/pulse_daemon.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::LinkedPhone;
using torvi::e2e::XDisplay;
using torvi::testing::PulseDaemon;

namespace {

constexpr std::uint8_t call_state = 19;

// The speaker's volume in percent as pactl reports it; -1 when unread.
int speaker_percent(const PulseDaemon& pulse) {
    const std::string cmd = "PULSE_SERVER='" + pulse.server() + "' pactl get-sink-volume speaker 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    const auto pc = out.find('%');
    if (pc == std::string::npos) return -1;
    auto from = out.find_last_of(' ', pc);
    return std::atoi(out.c_str() + (from == std::string::npos ? 0 : from + 1));
}

bool wait_percent(const PulseDaemon& pulse, int want) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        if (speaker_percent(pulse) == want) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

TEST(SessionEndE2e, EveryEndRunsTheStopSequence) {
    struct Ending {
        const char* name;
        const char* cause;  // as the log names it
        std::function<void(pid_t server, XDisplay& x)> end;
    };
    auto by_signal = [](int sig) { return [sig](pid_t server, XDisplay&) { ::kill(server, sig); }; };
    const Ending endings[] = {
        {"SIGTERM", "SIGTERM", by_signal(SIGTERM)},
        {"SIGHUP", "SIGHUP", by_signal(SIGHUP)},
        {"SIGINT", "SIGINT", by_signal(SIGINT)},
        {"display gone", "conexão com a tela perdida",
         [](pid_t, XDisplay& x) { x.end_server(); }},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        PulseDaemon pulse("load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
                          "set-default-sink speaker\n");
        TORVI_NEED(pulse);
        ASSERT_EQ(pulse.run({"pactl", "set-sink-volume", "speaker", "80%"}), 0);
        XDisplay x;
        TORVI_NEED(x);

        LinkedPhone phone;
        phone.use_display(x.name());
        ASSERT_NO_FATAL_FAILURE(phone.start());
        ASSERT_TRUE(phone.server->wait_ready()) << phone.box.read_log();
        // A call rings on the phone: the PC's sound goes down.
        ASSERT_TRUE(phone.link->send(call_state, peer::Bytes{1}));
        ASSERT_TRUE(wait_percent(pulse, 20)) << speaker_percent(pulse) << "\n" << phone.box.read_log();

        torvi::e2e::Pinger alive(phone.udp);

        e.end(phone.server->pid(), x);
        const auto code = phone.server->wait_exit(30s);
        ASSERT_TRUE(code) << "still running\n" << phone.box.read_log();
        EXPECT_EQ(*code, 0) << torvi::e2e::read_file(phone.box.root() / "server.err");
        const std::string log = phone.box.read_log();
        EXPECT_NE(log.find(std::string("[UI] encerrado (") + e.cause + ")"), std::string::npos) << log;
        EXPECT_EQ(speaker_percent(pulse), 80);
    }
}
