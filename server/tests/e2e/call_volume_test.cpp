// A PC volume that a phone call lowered comes back whatever ends the run: a
// run killed during the call, or a sound server that is gone or hung at its
// end, leaves the level to the next start, which gives it back.
#include "linked_phone.hpp"

#include "../unit/support/pulse_daemon.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::LinkedPhone;
using torvi::testing::PulseDaemon;

namespace {

constexpr std::uint8_t call_ringing = 19;

std::unique_ptr<PulseDaemon> speaker_daemon(int percent) {
    auto pulse = std::make_unique<PulseDaemon>("load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
                                               "set-default-sink speaker\n");
    if (pulse->ok()) {
        EXPECT_EQ(pulse->run({"pactl", "set-sink-volume", "speaker", std::to_string(percent) + "%"}), 0);
    }
    return pulse;
}

enum class RunEnd { killed, sound_server_gone, sound_server_hung };

}  // namespace

TEST(CallVolume, ALevelNotGivenBackReturnsAtTheNextStart) {
    struct Case {
        const char* what;
        RunEnd end;
    };
    const Case cases[] = {
        {"the run killed during the call", RunEnd::killed},
        {"the sound server gone at the end", RunEnd::sound_server_gone},
        {"the sound server hung at the end", RunEnd::sound_server_hung},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto pulse = speaker_daemon(80);
        TORVI_NEED(*pulse);
        LinkedPhone phone;
        ASSERT_NO_FATAL_FAILURE(phone.start());
        ASSERT_TRUE(phone.link->send(call_ringing, peer::Bytes{1}));
        ASSERT_TRUE(pulse->sink_reaches("speaker", 20, 30s)) << phone.box.read_log();
        const auto kept = phone.box.state_dir() / "ducked-volume";
        ASSERT_TRUE(std::filesystem::exists(kept));

        const std::size_t log_before = phone.box.read_log().size();
        if (c.end == RunEnd::killed) {
            ::kill(phone.server->pid(), SIGKILL);
            EXPECT_EQ(phone.server->wait_exit(30s), 128 + SIGKILL);
        } else if (c.end == RunEnd::sound_server_gone) {
            pulse.reset();
            ::kill(phone.server->pid(), SIGTERM);
            EXPECT_EQ(phone.server->wait_exit(30s), 0) << phone.box.read_log();
            EXPECT_NE(phone.box.read_log().find("[UI] encerrado (SIGTERM)", log_before), std::string::npos);
            // It comes back as it left: at the call's level, as the server keeps it.
            pulse = speaker_daemon(20);
            TORVI_NEED(*pulse);
        } else {
            ASSERT_EQ(::kill(pulse->pid(), SIGSTOP), 0);
            const auto asked = std::chrono::steady_clock::now();
            ::kill(phone.server->pid(), SIGTERM);
            const auto code = phone.server->wait_exit(30s);
            std::printf("%s: ended %.2f s after it was asked\n", c.what,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
            ::kill(pulse->pid(), SIGCONT);
            EXPECT_EQ(code, 0) << phone.box.read_log();
            EXPECT_NE(phone.box.read_log().find("[UI] encerrado (SIGTERM)", log_before), std::string::npos);
        }
        EXPECT_TRUE(std::filesystem::exists(kept)) << "the level was not kept";
        EXPECT_EQ(pulse->sink_percent("speaker"), 20);

        torvi::e2e::Server again(phone.box, phone.server_args);
        EXPECT_TRUE(pulse->sink_reaches("speaker", 80, 30s)) << phone.box.read_log().substr(log_before);
        EXPECT_TRUE(again.wait_for_log("[MIXER] volume de antes da chamada deixado pela última execução: 80% em speaker",
                                       20s, log_before))
            << phone.box.read_log().substr(log_before);
        EXPECT_FALSE(std::filesystem::exists(kept));
        again.stop();
    }
}
