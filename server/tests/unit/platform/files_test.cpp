// Writing a file in pieces: every byte once, in order, however the pieces
// fall across the system calls.
#include "platform/files.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace platform = torvi::platform;

TEST(FilePieces, AreWrittenWholeAndInOrder) {
    torvi::test::TempHome home;
    // More pieces than one call takes, empty ones among them.
    std::vector<std::vector<std::uint8_t>> bytes;
    std::string want;
    for (std::size_t i = 0; i < 40; ++i) {
        const std::size_t n = i % 7 == 3 ? 0 : (i * 977) % 70'000 + 1;
        bytes.emplace_back(n, static_cast<std::uint8_t>('a' + i % 26));
        want.append(n, static_cast<char>('a' + i % 26));
    }
    std::vector<std::span<const std::uint8_t>> pieces(bytes.begin(), bytes.end());
    const auto path = home.root() / "pieces";
    {
        auto f = platform::File::open_append(path);
        ASSERT_TRUE(f) << f.error();
        ASSERT_TRUE(f->write_all(std::span(pieces).first(1)));
        ASSERT_TRUE(f->write_all(std::span(pieces).subspan(1)));
        ASSERT_TRUE(f->write_all(std::span<const std::span<const std::uint8_t>>()));
    }
    EXPECT_EQ(torvi::test::read_file(path), want);
}
