#include "desktop/activity.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;
namespace activity = torvi::activity;

TEST(ActivityStamp, ZeroPaddedTimeAndDate) {
    struct Case {
        int year, month, day, hour, minute;
        const char* time;
        const char* date;
    };
    const Case cases[] = {
        {2024, 1, 31, 8, 5, "08:05", "2024-01-31"},
        {1970, 1, 1, 0, 0, "00:00", "1970-01-01"},
        {9999, 12, 9, 23, 59, "23:59", "9999-12-09"},
    };
    for (const auto& c : cases) {
        std::tm t{};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        const auto s = activity::format_local(t);
        EXPECT_EQ(s.time, c.time);
        EXPECT_EQ(s.date, c.date);
    }
}

TEST(ActivityListing, YieldsPlainFilesOnlyWithTheirTimes) {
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

    auto listing = activity::DirListing::open(dir);
    ASSERT_TRUE(listing);
    std::map<fs::path, std::int64_t> seen;
    while (auto e = activity::read_dir_step(*listing)) seen[e->path] = e->last_write_ns;
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen.contains(dir / "b.txt"));
    ASSERT_TRUE(seen.contains(dir / "a.json"));
    EXPECT_EQ(seen[dir / "a.json"], 1'700'000'000'000'000'123);
    EXPECT_FALSE(activity::read_dir_step(*listing));  // stays exhausted
}

TEST(ActivityListing, MissingFolderCannotBeOpened) {
    torvi::test::TempHome home;
    EXPECT_FALSE(activity::DirListing::open(home.root() / "none"));
}
