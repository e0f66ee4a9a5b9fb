// The thread the two phone-sink workers share: a run that throws is
// reported in the worker's status, and the next run starts afresh.
#include "audio/sinkworker.hpp"

#include "base/i18n.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace sw = torvi::sinkworker;
using torvi::platform::UdpSocket;
using torvi::testing::eventually;

namespace {

struct Status {
    std::mutex mu;
    std::string text;
    bool running = false;
};

struct Runs {
    std::mutex mu;
    std::vector<torvi::phonesink::SinkHandle> sinks;
    std::vector<std::uint16_t> ports;
    int created = 0;
};

TEST(SinkWorker, AFailedRunIsReportedAndTheNextGetsAFreshSinkAndSocket) {
    auto socket = UdpSocket::bind(0, true);
    ASSERT_TRUE(socket);
    const std::uint16_t port = socket->local_port();
    auto status = std::make_shared<Status>();
    auto runs = std::make_shared<Runs>();
    auto create = [runs] {
        std::lock_guard lk(runs->mu);
        ++runs->created;
        return torvi::phonesink::create();
    };
    auto run = [runs, status](UdpSocket sock, torvi::phonesink::SinkHandle sink) {
        bool first = false;
        {
            std::lock_guard lk(runs->mu);
            first = runs->sinks.empty();
            runs->sinks.push_back(sink);
            runs->ports.push_back(sock.local_port());
        }
        if (!first) return;
        {
            std::lock_guard lk(status->mu);
            status->running = true;
        }
        throw std::runtime_error("boom");
    };
    ASSERT_TRUE(sw::spawn("torvi-test-sink", std::move(*socket), create, run,
                          sw::report_failure(status, &Status::running)));

    ASSERT_TRUE(eventually([&] {
        std::lock_guard lk(status->mu);
        return !status->text.empty();
    }));
    {
        std::lock_guard lk(status->mu);
        EXPECT_EQ(status->text, torvi::i18n::fill(torvi::worker::worker_failed_text, "boom"));
        EXPECT_FALSE(status->running);
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lk(runs->mu);
        return runs->sinks.size() == 2;
    }));
    std::lock_guard lk(runs->mu);
    EXPECT_EQ(runs->created, 2);
    EXPECT_NE(runs->sinks[0], runs->sinks[1]);
    EXPECT_EQ(runs->ports, (std::vector<std::uint16_t>{port, port}));
}

// A sink that cannot be made fails the run as a run's own failure does: said
// in the status, and made again after the back-off.
TEST(SinkWorker, ASinkThatCannotBeMadeIsReportedAndMadeAgain) {
    auto socket = UdpSocket::bind(0, true);
    ASSERT_TRUE(socket);
    auto status = std::make_shared<Status>();
    auto runs = std::make_shared<Runs>();
    auto create = [runs] {
        std::lock_guard lk(runs->mu);
        if (++runs->created == 1) throw std::runtime_error("sem servidor de som");
        return torvi::phonesink::create();
    };
    auto run = [runs](UdpSocket, torvi::phonesink::SinkHandle sink) {
        std::lock_guard lk(runs->mu);
        runs->sinks.push_back(sink);
    };
    ASSERT_TRUE(sw::spawn("torvi-test-sink", std::move(*socket), create, run,
                          sw::report_failure(status, &Status::running)));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lk(runs->mu);
        return runs->sinks.size() == 1;
    }));
    std::lock_guard lk(status->mu);
    EXPECT_EQ(status->text, torvi::i18n::fill(torvi::worker::worker_failed_text, "sem servidor de som"));
    EXPECT_EQ(runs->created, 2);
}

}  // namespace
