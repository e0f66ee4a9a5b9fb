#include "update/phone_app.hpp"

#include "support/eventually.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>

namespace fs = std::filesystem;
namespace up = torvi::update;
using torvi::test::write_file;
using namespace std::chrono_literals;

namespace {

// SHA-256 of "abc".
constexpr std::array<std::uint8_t, 32> abc_digest = {
    0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};

// A file `age` old, so that the order of modifications does not depend on the clock's grain.
void put(const fs::path& p, const std::string& bytes, std::chrono::hours age = 0h) {
    write_file(p, bytes);
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

void sized(const fs::path& p, std::uint64_t size) {
    put(p, "");
    fs::resize_file(p, size);
}

std::string chosen(const std::vector<fs::path>& folders) {
    const auto f = up::best_package_file(folders);
    return f ? f->path.filename().string() : "";
}

// Waits for the worker's hash to come back.
bool settle(up::PhoneAppScanner& s) {
    return torvi::testing::eventually([&] {
        s.take_result();
        return s.offer().has_value();
    }, 60s);
}

class PhoneApp : public ::testing::Test {
protected:
    fs::path dir() const { return home.root() / "app"; }
    void SetUp() override { fs::create_directories(dir()); }
    torvi::test::TempHome home;
};

TEST_F(PhoneApp, ChoicePrefersTorviThenTheLatestAndOnlyPlainFiles) {
    struct Case {
        const char* what;
        std::map<std::string, int> files;  // name → age in hours; a negative age makes a folder
        const char* want;
    };
    const Case cases[] = {
        {"preference beats age", {{"torvi-old.apk", 50}, {"other.apk", 1}}, "torvi-old.apk"},
        {"any letter case", {{"TORVI-Phone.APK", 5}, {"b.apk", 1}}, "TORVI-Phone.APK"},
        {"the later of two", {{"a.apk", 9}, {"b.apk", 2}}, "b.apk"},
        {"no extension, or not apk", {{".apk", 1}, {"x.apkx", 1}, {"apk", 1}, {"notes.txt", 1}}, ""},
        {"a folder named like a package", {{"torvi.apk", -1}, {"other.apk", 3}}, "other.apk"},
        {"only a folder", {{"torvi.apk", -1}}, ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir());
        fs::create_directories(dir());
        for (const auto& [name, age] : c.files) {
            if (age < 0)
                fs::create_directories(dir() / name);
            else
                put(dir() / name, "x", std::chrono::hours(age));
        }
        EXPECT_EQ(chosen({dir()}), c.want) << c.what;
    }
}

TEST_F(PhoneApp, FifoNamedLikeThePackageIsNoCandidateAndNeverBlocks) {
    ASSERT_EQ(::mkfifo((dir() / "torvi.apk").c_str(), 0600), 0);
    EXPECT_EQ(chosen({dir()}), "");
    put(dir() / "other.apk", "abc");
    EXPECT_EQ(chosen({dir()}), "other.apk");
    // Swapped in after the listing: the open neither blocks nor reads it.
    EXPECT_FALSE(up::read_package({dir() / "torvi.apk", 0, 3}));
}

TEST_F(PhoneApp, TieGoesToTheFolderListedFirst) {
    const auto second = home.root() / "share";
    fs::create_directories(second);
    put(dir() / "a.apk", "x", 3h);
    put(second / "b.apk", "x", 3h);
    fs::last_write_time(second / "b.apk", fs::last_write_time(dir() / "a.apk"));
    EXPECT_EQ(chosen({dir(), second}), "a.apk");
    EXPECT_EQ(chosen({second, dir()}), "b.apk");
    EXPECT_EQ(chosen({home.root() / "missing", second}), "b.apk");
}

TEST_F(PhoneApp, SizeLimits) {
    struct Case {
        std::uint64_t size;
        bool offered;
    };
    const Case cases[] = {{0, false}, {up::max_package_size + 1, false}, {up::max_package_size, true}};
    for (const auto& c : cases) {
        sized(dir() / "torvi.apk", c.size);
        up::PhoneAppScanner s({dir()});
        s.scan();
        if (c.offered) {
            ASSERT_TRUE(settle(s)) << c.size;
            EXPECT_EQ(s.offer()->size, c.size);
        } else {
            EXPECT_EQ(s.hashes_started(), 0u) << c.size;
            EXPECT_FALSE(s.offer()) << c.size;
        }
    }
    // The best one too large: a smaller, older one is not tried instead.
    put(dir() / "small.apk", "abc", 20h);
    sized(dir() / "torvi.apk", up::max_package_size + 1);
    up::PhoneAppScanner s({dir()});
    s.scan();
    EXPECT_EQ(s.hashes_started(), 0u);
    EXPECT_FALSE(s.offer());
}

TEST(PhoneAppVersion, FirstTwoWordsGiveNameAndCode) {
    using NC = std::optional<std::pair<std::string, std::uint32_t>>;
    const std::pair<const char*, NC> cases[] = {
        {"1.8.0 108", NC{{"1.8.0", 108}}},
        {"1.8.0 +108", NC{{"1.8.0", 108}}},
        {"\n\n   1.8.0\t108 and more text", NC{{"1.8.0", 108}}},
        {"1.8.0\xe3\x80\x80" "108", NC{{"1.8.0", 108}}},  // U+3000 between the words
        {"1.8.0 4294967295", NC{{"1.8.0", 4294967295u}}},
        {"1.8.0", std::nullopt},
        {"1.8.0 beta", std::nullopt},
        {"1.8.0 -1", std::nullopt},
        {"1.8.0 1e3", std::nullopt},
        {"1.8.0 +", std::nullopt},
        {"1.8.0 4294967296", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(up::parse_version_file(text), want) << text;
}

TEST_F(PhoneApp, VersionFilesAreTriedInTurn) {
    struct Case {
        const char* what;
        std::optional<std::string> own, shared;
        const char* name;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"own file wins", "1.8.0 108", "2.0 200", "1.8.0", 108},
        {"own file without a code", "1.8.0", "2.0 200", "2.0", 200},
        {"own file not UTF-8", "\xff 1.8.0 108", "2.0 200", "2.0", 200},
        {"neither gives both", "1.8.0 beta", "2.0", "?", 0},
        {"none at all", std::nullopt, std::nullopt, "?", 0},
    };
    put(dir() / "app.apk", "abc");
    const auto f = *up::best_package_file({dir()});
    for (const auto& c : cases) {
        fs::remove(dir() / "app.version");
        fs::remove(dir() / "Torvi-android.version");
        if (c.own) write_file(dir() / "app.version", *c.own);
        if (c.shared) write_file(dir() / "Torvi-android.version", *c.shared);
        const auto p = up::read_package(f);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->version_name, c.name) << c.what;
        EXPECT_EQ(p->version_code, c.code) << c.what;
        EXPECT_EQ(p->sha256, abc_digest) << c.what;
        EXPECT_EQ(p->size, 3u) << c.what;
    }
}

TEST_F(PhoneApp, HashedOnceWhilePathTimeAndSizeStay) {
    put(dir() / "torvi.apk", "abc", 2h);
    write_file(dir() / "torvi.version", "1.8.0 108");
    up::PhoneAppScanner s({dir()});
    s.scan();
    EXPECT_FALSE(s.offer());  // until the worker is done
    ASSERT_TRUE(settle(s));
    EXPECT_EQ(s.offer()->version_name, "1.8.0");
    EXPECT_EQ(s.offered_file()->path, dir() / "torvi.apk");

    // The version file alone changes nothing; neither does a same-size, same-time replacement.
    write_file(dir() / "torvi.version", "1.9.0 109");
    const auto t = fs::last_write_time(dir() / "torvi.apk");
    write_file(dir() / "torvi.apk", "xyz");
    fs::last_write_time(dir() / "torvi.apk", t);
    s.scan();
    EXPECT_EQ(s.hashes_started(), 1u);
    ASSERT_TRUE(s.offer());
    EXPECT_EQ(s.offer()->version_name, "1.8.0");
    EXPECT_EQ(s.offer()->sha256, abc_digest);

    // A new modification time: hashed again, with the version file as it is now.
    put(dir() / "torvi.apk", "xyz", 1h);
    s.scan();
    EXPECT_FALSE(s.offer());
    ASSERT_TRUE(settle(s));
    EXPECT_EQ(s.hashes_started(), 2u);
    EXPECT_EQ(s.offer()->version_name, "1.9.0");
    EXPECT_NE(s.offer()->sha256, abc_digest);
}

TEST_F(PhoneApp, RemovedPackageWithdrawsTheOfferAndItsFile) {
    put(dir() / "torvi.apk", "abc");
    up::PhoneAppScanner s({dir()});
    s.scan();
    ASSERT_TRUE(settle(s));
    const auto t = fs::last_write_time(dir() / "torvi.apk");
    fs::remove(dir() / "torvi.apk");
    s.scan();
    EXPECT_FALSE(s.offer());
    EXPECT_FALSE(s.offered_file());
    ASSERT_TRUE(s.cached());  // kept: the same file back needs no new hash
    put(dir() / "torvi.apk", "abc");
    fs::last_write_time(dir() / "torvi.apk", t);
    s.scan();
    EXPECT_TRUE(s.offer());
    EXPECT_EQ(s.hashes_started(), 1u);
}

TEST_F(PhoneApp, ChangedWhileHashingIsHashedAgain) {
    put(dir() / "torvi.apk", "abc", 3h);
    up::PhoneAppScanner s({dir()});
    s.scan();
    put(dir() / "torvi.apk", "abcd", 1h);  // before the first result is taken
    s.scan();
    ASSERT_TRUE(settle(s));
    EXPECT_EQ(s.offer()->size, 4u);
    EXPECT_EQ(s.hashes_started(), 2u);
}

}  // namespace
