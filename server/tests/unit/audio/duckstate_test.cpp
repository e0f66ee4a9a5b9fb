// The file that keeps the level before a call: what it reads back, and that
// no link, FIFO or leftover at its names can block it or be written through.
#include "audio/duckstate.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace duckstate = torvi::duckstate;
namespace fs = std::filesystem;

namespace {

TEST(DuckState, KeptLevelReadsBackAndGoesWhenRemoved) {
    torvi::test::TempHome home;
    const auto path = duckstate::default_path();
    EXPECT_EQ(path, home.state() / "Torvi" / "ducked-volume");
    EXPECT_FALSE(duckstate::load(path));
    ASSERT_TRUE(duckstate::save(path, {"alsa_output.pci-0000_00_1f.3.analog-stereo", 0.73f}));
    auto got = duckstate::load(path);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sink, "alsa_output.pci-0000_00_1f.3.analog-stereo");
    EXPECT_EQ(got->level, 0.73f);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A second duck replaces it whole.
    ASSERT_TRUE(duckstate::save(path, {"speaker", 1.25f}));
    got = duckstate::load(path);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sink, "speaker");
    EXPECT_EQ(got->level, 1.25f);
    duckstate::remove(path);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(duckstate::save(path, {"two\nlines", 0.5f}));
}

TEST(DuckState, WhatLiesAtItsNamesNeverBlocksNorIsWrittenThrough) {
    enum class At { temp, path };
    enum class Thing { file, fifo, link, folder };
    struct Case {
        const char* what;
        At at;
        Thing thing;
        bool saved;
    };
    const Case cases[] = {
        {"an earlier run's temporary file", At::temp, Thing::file, true},
        {"a FIFO at the temporary name", At::temp, Thing::fifo, true},
        {"a link at the temporary name", At::temp, Thing::link, true},
        {"a link at the file's name", At::path, Thing::link, true},
        {"a FIFO at the file's name", At::path, Thing::fifo, true},
        {"a folder at the file's name", At::path, Thing::folder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        torvi::test::TempHome home;
        const auto path = duckstate::default_path();
        const auto victim = home.root() / "victim";
        torvi::test::write_file(victim, "untouched");
        fs::create_directories(path.parent_path());
        auto where = path;
        if (c.at == At::temp) where += ".tmp";
        switch (c.thing) {
        case Thing::file: torvi::test::write_file(where, "0.5\nold\n"); break;
        case Thing::fifo: ASSERT_EQ(::mkfifo(where.c_str(), 0600), 0); break;
        case Thing::link: fs::create_symlink(victim, where); break;
        case Thing::folder: fs::create_directories(where / "inside"); break;
        }
        EXPECT_EQ(duckstate::save(path, {"speaker", 0.8f}).has_value(), c.saved);
        EXPECT_EQ(torvi::test::read_file(victim), "untouched");
        EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(path) += ".tmp"))) << "a temporary file was left";
        if (c.saved) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            const auto got = duckstate::load(path);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->level, 0.8f);
        }
    }
}

TEST(DuckState, AFileThatIsNotOneIsRemovedUnread) {
    struct Case {
        const char* what;
        std::string bytes;  // empty: made by `make`
        void (*make)(const fs::path& path, const fs::path& victim);
    };
    const Case cases[] = {
        {"empty", "", [](const fs::path& p, const fs::path&) { torvi::test::write_file(p, ""); }},
        {"no sink", "0.8\n\n", nullptr},
        {"not a number", "loud\nspeaker\n", nullptr},
        {"a negative level", "-0.5\nspeaker\n", nullptr},
        {"not a finite level", "nan\nspeaker\n", nullptr},
        {"cut before its end", "0.8\nspeak", nullptr},
        {"a FIFO", "", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to a good file", "", [](const fs::path& p, const fs::path& v) { fs::create_symlink(v, p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        torvi::test::TempHome home;
        const auto path = duckstate::default_path();
        const auto victim = home.root() / "victim";
        torvi::test::write_file(victim, "0.9\nspeaker\n");
        fs::create_directories(path.parent_path());
        if (c.make)
            c.make(path, victim);
        else
            torvi::test::write_file(path, c.bytes);
        EXPECT_FALSE(duckstate::load(path));
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_EQ(torvi::test::read_file(victim), "0.9\nspeaker\n");
    }
}

}  // namespace
