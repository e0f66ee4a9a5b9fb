#include "platform/linux/udp_send.hpp"
#include "platform/udp.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace plat = torvi::platform;
using namespace std::chrono_literals;

namespace {

// Two loopback sockets; datagrams carry their number in the first byte.
class UdpBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto r = plat::UdpSocket::bind(0, true);
        auto s = plat::UdpSocket::bind(0, true);
        ASSERT_TRUE(r && s);
        receiver = std::move(*r);
        sender = std::move(*s);
        receiver_addr = plat::SockAddr::loopback(receiver.local_port());
        sender_addr = plat::SockAddr::loopback(sender.local_port());
    }

    // Every datagram the receiver has, by its first byte.
    std::vector<int> drain(plat::UdpSocket& s) {
        std::vector<int> got;
        std::array<std::uint8_t, 1500> buf{};
        s.set_recv_timeout(100ms);
        while (auto d = s.recv_from(buf)) got.push_back(d->length ? buf[0] : -1);
        return got;
    }

    plat::UdpSocket receiver, sender;
    plat::SockAddr receiver_addr, sender_addr;
    plat::WakeSignal wake;
};

TEST_F(UdpBatchTest, ABurstLargerThanABatchArrivesWholeAndInOrder) {
    const std::size_t size = 64;
    for (std::uint8_t i = 0; i < 100; ++i) {
        // One too long for the batch's buffers, in the middle.
        std::vector<std::uint8_t> d(i == 50 ? size + 1 : 4, i);
        ASSERT_TRUE(sender.send_to(d, receiver_addr));
    }
    plat::UdpBatch batch(32, size);
    std::vector<int> got;
    std::vector<std::size_t> sizes;
    while (auto n = receiver.recv_batch(batch, 200ms, wake)) {
        ASSERT_EQ(*n, batch.size());
        sizes.push_back(*n);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            EXPECT_EQ(batch.from(i), sender_addr);
            if (batch.too_long(i)) {
                EXPECT_TRUE(batch.data(i).empty());
                got.push_back(-1);
            } else {
                EXPECT_EQ(batch.data(i).size(), 4u);
                got.push_back(batch.data(i)[0]);
            }
        }
    }
    std::vector<int> want;
    for (int i = 0; i < 100; ++i) want.push_back(i == 50 ? -1 : i);
    EXPECT_EQ(got, want);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{32, 32, 32, 4}));
    EXPECT_EQ(batch.size(), 0u) << "a time-out leaves the batch empty";
}

TEST_F(UdpBatchTest, ALoneDatagramIsTakenAtOnceAndAWakeEndsTheWait) {
    plat::UdpBatch batch(32, 64);
    ASSERT_TRUE(sender.send_to(std::vector<std::uint8_t>{7}, receiver_addr));
    auto start = std::chrono::steady_clock::now();
    auto n = receiver.recv_batch(batch, 5s, wake);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(batch.data(0)[0], 7);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "no wait for the batch to fill";

    wake.signal();
    start = std::chrono::steady_clock::now();
    n = receiver.recv_batch(batch, 5s, wake);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), plat::UdpRecvError::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// Lingering, one wake-up takes what arrives meanwhile too.
TEST_F(UdpBatchTest, ALingerTakesWhatQueuesMeanwhile) {
    plat::UdpBatch batch(32, 64);
    ASSERT_TRUE(sender.send_to(std::vector<std::uint8_t>{1}, receiver_addr));
    std::thread late([this] {
        std::this_thread::sleep_for(20ms);
        (void)sender.send_to(std::vector<std::uint8_t>{2}, receiver_addr);
    });
    auto n = receiver.recv_batch(batch, 5s, wake, 300ms);
    late.join();
    ASSERT_TRUE(n);
    ASSERT_EQ(*n, 2u);
    EXPECT_EQ(batch.data(1)[0], 2);
}

TEST_F(UdpBatchTest, ARefusedDatagramCostsOnlyItself) {
    // Port 0 cannot be sent to: the kernel stops the batch there, and the
    // send goes on after it. More than one system call's worth of datagrams.
    plat::UdpSendBatch out;
    std::vector<int> want;
    for (std::uint8_t i = 0; i < 100; ++i) {
        const bool refused = i == 1 || i == 70;
        out.add(std::vector<std::uint8_t>{i}, refused ? plat::SockAddr::loopback(0) : receiver_addr);
        if (!refused) want.push_back(i);
    }
    const auto report = sender.send_batch(out);
    EXPECT_EQ(report.sent, 98u);
    EXPECT_EQ(report.failed, 2u);
    EXPECT_EQ(drain(receiver), want);
}

// Stand-ins for the kernel's batch send.
int calls = 0;
int send_two_then_full_then_all(int fd, mmsghdr* msgs, unsigned count, int flags) {
    switch (calls++) {
        case 0: return ::sendmmsg(fd, msgs, std::min(count, 2u), flags);
        case 1: errno = EAGAIN; return -1;
        default: return ::sendmmsg(fd, msgs, count, flags);
    }
}
int always_full(int, mmsghdr*, unsigned, int) {
    ++calls;
    errno = EAGAIN;
    return -1;
}

TEST_F(UdpBatchTest, APartialSendThenAFullBufferLosesNothingOrReportsIt) {
    plat::UdpSendBatch out;
    for (std::uint8_t i = 0; i < 10; ++i) out.add(std::vector<std::uint8_t>{i}, receiver_addr);

    calls = 0;
    auto old = plat::detail::replace_send_many(send_two_then_full_then_all);
    auto report = sender.send_batch(out);
    EXPECT_EQ(report.sent, 10u);
    EXPECT_EQ(report.failed, 0u);
    EXPECT_EQ(drain(receiver), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // A buffer that never makes room: the send gives up soon and says so.
    calls = 0;
    plat::detail::replace_send_many(always_full);
    const auto start = std::chrono::steady_clock::now();
    report = sender.send_batch(out);
    plat::detail::replace_send_many(old);
    EXPECT_EQ(report.sent, 0u);
    EXPECT_EQ(report.failed, 10u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_TRUE(drain(receiver).empty());
}

}  // namespace
