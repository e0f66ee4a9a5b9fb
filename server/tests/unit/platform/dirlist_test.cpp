#include "platform/dirlist.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;
namespace platform = torvi::platform;

TEST(DirListing, YieldsPlainFilesOnlyWithTheirTimes) {
    torvi::test::TempHome home;
    const fs::path dir = home.root() / "registros";
    torvi::test::write_file(dir / "a.json", "{}");
    torvi::test::write_file(dir / "b.txt", "b");
    torvi::test::write_file(home.root() / "outside.txt", "x");
    fs::create_directory(dir / "sub");
    fs::create_symlink(home.root() / "outside.txt", dir / "link.txt");
    fs::create_directory_symlink(dir / "sub", dir / "dirlink");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.json").c_str(), times, 0), 0);

    auto listing = platform::DirListing::open(dir);
    ASSERT_TRUE(listing);
    std::map<fs::path, std::int64_t> seen;
    while (auto e = platform::read_dir_step(*listing)) seen[e->path] = e->last_write_ns;
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen.contains(dir / "b.txt"));
    ASSERT_TRUE(seen.contains(dir / "a.json"));
    EXPECT_EQ(seen[dir / "a.json"], 1'700'000'000'000'000'123);
    EXPECT_FALSE(platform::read_dir_step(*listing));  // stays exhausted
}

TEST(DirListing, MissingFolderCannotBeOpened) {
    torvi::test::TempHome home;
    EXPECT_FALSE(platform::DirListing::open(home.root() / "none"));
}
