// The chunk sink: every byte reaches the file and the hash once and in order,
// whether it was read into the sink's own buffer or handed in from elsewhere,
// across many turns of its ring of buffers.
#include "link/security.hpp"
#include "link/transfer.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace transfer = torvi::transfer;
namespace platform = torvi::platform;
namespace sec = torvi::security;
using torvi::protocol::Bytes;

namespace {

Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// How each chunk reaches the sink.
enum class Feed {
    InPlace,        // read into the claimed buffer
    Copied,         // handed in from the caller's memory
    Alternating,    // in turns
    ClaimedUnused,  // a claim that held another record, then a copy
    Shared,         // a buffer the sink keeps alive, released by the caller at once
};

// Sends `data` through the sink in chunks of the given sizes (cycled).
void feed(transfer::ChunkSink& sink, const Bytes& data, const std::vector<std::size_t>& sizes, Feed how) {
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], data.size() - at);
        const auto piece = std::span(data).subspan(at, n);
        const bool in_place = how == Feed::InPlace || (how == Feed::Alternating && i % 2 == 0);
        if (how == Feed::ClaimedUnused) {
            auto other = sink.claim(n + 7);
            std::fill(other.begin(), other.end(), 0xEE);
        }
        if (how == Feed::Shared) {
            auto owned = std::make_shared_for_overwrite<std::uint8_t[]>(n);
            std::memcpy(owned.get(), piece.data(), n);
            ASSERT_TRUE(sink.append(std::span<const std::uint8_t>(owned.get(), n), owned));
            owned.reset();
            // Memory freed too early would likely be handed out again here.
            auto reuse = std::make_unique_for_overwrite<std::uint8_t[]>(n);
            std::memset(reuse.get(), 0xEE, n);
        } else if (in_place) {
            auto room = sink.claim(n);
            std::memcpy(room.data(), piece.data(), n);
            EXPECT_TRUE(sink.holds(room));
            ASSERT_TRUE(sink.append(room));
        } else {
            EXPECT_FALSE(sink.holds(piece));
            ASSERT_TRUE(sink.append(piece));
        }
        at += n;
    }
}

}  // namespace

TEST(ChunkSink, EveryByteReachesTheFileAndTheHashInOrder) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> chunks;
        Feed how;
        bool to_file;
    };
    constexpr std::size_t full = transfer::chunk_size;
    const Case cases[] = {
        {0, {full}, Feed::InPlace, true},
        {1, {full}, Feed::Copied, true},
        // Several turns of the ring, whole chunks and a short last one.
        {full * (3 * transfer::ChunkSink::window + 1) + 17, {full}, Feed::InPlace, true},
        {full * (2 * transfer::ChunkSink::window) + 5, {full}, Feed::Copied, true},
        // Buffers that grow and shrink between turns.
        {1'000'000, {100, full, 3, 70'000, full + 1}, Feed::Alternating, true},
        {600'000, {4096, 65'536}, Feed::ClaimedUnused, true},
        {full * 11, {full}, Feed::InPlace, false},
        {full * 11 + 9, {1000, full}, Feed::Alternating, false},
        {full * (2 * transfer::ChunkSink::window) + 5, {full, 333}, Feed::Shared, true},
        {full * 9, {full}, Feed::Shared, false},
    };
    torvi::test::TempHome home;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        const Bytes data = noise(c.size, static_cast<unsigned>(n));
        const auto path = home.root() / ("sink" + std::to_string(n++));
        std::optional<transfer::ChunkSink> sink;
        if (c.to_file) {
            auto f = platform::File::create_truncate(path);
            ASSERT_TRUE(f);
            sink.emplace(std::move(*f), transfer::Sha256{});
        } else {
            sink.emplace(transfer::Sha256{});
        }
        feed(*sink, data, c.chunks, c.how);
        auto digest = sink->finish();
        ASSERT_TRUE(digest) << digest.error();
        const auto want = sec::sha256(data);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), digest->begin()));
        if (c.to_file) {
            EXPECT_EQ(torvi::test::read_file(path), std::string(data.begin(), data.end()));
        }
    }
}

// A resumed file: the hash goes on from the bytes already on disk.
TEST(ChunkSink, HashGoesOnFromTheStartGiven) {
    torvi::test::TempHome home;
    const Bytes data = noise(3 * transfer::chunk_size + 100, 5);
    const std::size_t head = transfer::chunk_size + 11;
    transfer::Sha256 start;
    start.update(std::span(data).first(head));
    transfer::ChunkSink sink(std::move(start));
    feed(sink, Bytes(data.begin() + static_cast<std::ptrdiff_t>(head), data.end()), {transfer::chunk_size},
         Feed::InPlace);
    const auto digest = sink.finish();
    ASSERT_TRUE(digest);
    const auto want = sec::sha256(data);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), digest->begin()));
}

// Leaving without finish still writes everything handed in, so that a
// resume finds the bytes the phone was told about.
TEST(ChunkSink, DestroyingWritesWhatIsInFlight) {
    torvi::test::TempHome home;
    const auto path = home.root() / "partial";
    const Bytes data = noise(2 * transfer::ChunkSink::window * transfer::chunk_size + 3, 9);
    {
        auto f = platform::File::create_truncate(path);
        ASSERT_TRUE(f);
        transfer::ChunkSink sink(std::move(*f), transfer::Sha256{});
        feed(sink, data, {transfer::chunk_size}, Feed::Alternating);
    }
    EXPECT_EQ(torvi::test::read_file(path), std::string(data.begin(), data.end()));
}

// A file that refuses writes: the error comes back, at the latest from
// finish, and sticks.
TEST(ChunkSink, WriteErrorIsReportedAndSticks) {
    torvi::test::TempHome home;
    const auto path = home.root() / "read-only";
    torvi::test::write_file(path, "x");
    auto f = platform::File::open_read(path);
    ASSERT_TRUE(f);
    transfer::ChunkSink sink(std::move(*f), transfer::Sha256{});
    const Bytes chunk = noise(transfer::chunk_size, 3);
    bool refused = false;
    for (int i = 0; i < 3 * static_cast<int>(transfer::ChunkSink::window) && !refused; ++i)
        refused = !sink.append(chunk);
    const auto done = sink.finish();
    EXPECT_FALSE(done);
    if (refused) {
        EXPECT_FALSE(sink.append(chunk));
    }
}
