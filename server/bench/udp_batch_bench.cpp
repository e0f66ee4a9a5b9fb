// The core's receive-and-answer path on loopback, one datagram per system
// call against a batch per call: a burst of 256 Discover-sized datagrams (a
// flood's few milliseconds) is queued, then taken and each answered to its
// sender, in batches of 32 (the core's old batch) or 256 (its batch now);
// queuing the burst and reading the answers back are not timed.
#include "platform/udp.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace plat = torvi::platform;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t burst = 256;

struct Loop {
    plat::UdpSocket server = *plat::UdpSocket::bind(0, true);
    plat::UdpSocket flooder = *plat::UdpSocket::bind(0, true);
    plat::SockAddr server_addr = plat::SockAddr::loopback(server.local_port());
    plat::WakeSignal wake;
    plat::UdpSendBatch queued;
    plat::UdpBatch answers{burst, 1500};
    std::vector<std::uint8_t> answer = std::vector<std::uint8_t>(60, 0xAB);

    Loop() {
        for (std::size_t i = 0; i < burst; ++i) queued.add(std::vector<std::uint8_t>(8, 0x01), server_addr);
    }
    void next_burst() {
        while (flooder.recv_batch(answers, 0ms, wake)) {
        }
        (void)flooder.send_batch(queued);
    }
};

void BM_AnswerOneAtATime(benchmark::State& state) {
    Loop loop;
    std::array<std::uint8_t, 1500> buf{};
    for (auto _ : state) {
        state.PauseTiming();
        loop.next_burst();
        state.ResumeTiming();
        for (std::size_t i = 0; i < burst; ++i) {
            auto d = loop.server.recv_from(buf, 0ms, loop.wake);
            if (d) (void)loop.server.send_to(loop.answer, d->from);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * burst));
}
BENCHMARK(BM_AnswerOneAtATime);

void BM_AnswerInBatches(benchmark::State& state) {
    Loop loop;
    plat::UdpBatch in(static_cast<std::size_t>(state.range(0)), 1500);
    plat::UdpSendBatch out;
    for (auto _ : state) {
        state.PauseTiming();
        loop.next_burst();
        state.ResumeTiming();
        for (std::size_t taken = 0; taken < burst;) {
            if (!loop.server.recv_batch(in, 0ms, loop.wake)) break;
            for (std::size_t i = 0; i < in.size(); ++i) out.add(loop.answer, in.from(i));
            (void)loop.server.send_batch(out);
            out.clear();
            taken += in.size();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * burst));
}
BENCHMARK(BM_AnswerInBatches)->Arg(32)->Arg(256);

}  // namespace
