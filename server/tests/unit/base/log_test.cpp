#include "base/filewriter.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "support/other_user.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
namespace tlog = torvi::log;
using torvi::test::read_file;
using torvi::test::write_file;

namespace {

class Log : public ::testing::Test {
protected:
    void SetUp() override { tlog::detail::reset(); }
    void TearDown() override { tlog::detail::reset(); }
    fs::path file() const { return home.state() / "Torvi" / "torvi-server.log"; }
    fs::path old_file() const { return home.state() / "Torvi" / "torvi-server.log.old"; }
    // A file of the log once the writer thread has written what it was handed.
    static std::string written(const fs::path& p) {
        EXPECT_TRUE(torvi::filewriter::flush());
        return read_file(p);
    }
    torvi::test::TempHome home;
};

// Lines of a log file without their stamps.
std::vector<std::string> messages(const std::string& text) {
    std::vector<std::string> out;
    const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ (.*)$)");
    std::size_t start = 0;
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        const std::string line = text.substr(start, lf - start);
        std::smatch m;
        out.push_back(std::regex_match(line, m, stamp) ? m[1].str() : "<unstamped> " + line);
        start = lf == std::string::npos ? text.size() : lf + 1;
    }
    return out;
}

void set_mtime(const fs::path& p, time_t sec) {
    const timespec times[2] = {{0, UTIME_OMIT}, {sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

}  // namespace

TEST(LogStamp, UtcCalendar) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01 00:00:00Z"},
        {-1, "1970-01-01 00:00:00Z"},
        {-86'400'000, "1970-01-01 00:00:00Z"},
        {1'706'688'309, "2024-01-31 08:05:09Z"},
        {951'782'400, "2000-02-29 00:00:00Z"},
        {4'102'444'799, "2099-12-31 23:59:59Z"},
        {253'402'300'799, "9999-12-31 23:59:59Z"},
    };
    for (const auto& [sec, text] : cases) EXPECT_EQ(tlog::format_utc(sec), text) << sec;
    EXPECT_TRUE(std::regex_match(tlog::utc_timestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ)")));
}

TEST_F(Log, RingKeepsNewest400OldestFirst) {
    for (int i = 1; i <= 401; ++i) tlog::append("[T] " + std::to_string(i));
    const auto lines = tlog::recent_lines();
    ASSERT_EQ(lines.size(), 400u);
    EXPECT_EQ(messages(lines.front())[0], "[T] 2");
    EXPECT_EQ(messages(lines.back())[0], "[T] 401");
    EXPECT_FALSE(fs::exists(file()));  // never opened: ring only
}

TEST_F(Log, WritesStampedLinesToPrivateFolder) {
    tlog::append("[T] before open");
    tlog::open();
    tlog::append("[T] one");
    tlog::append("[T] two\nthree");
    EXPECT_EQ(messages(written(file())), (std::vector<std::string>{"[T] one", "[T] two", "<unstamped> three"}));
    EXPECT_EQ(tlog::recent_lines().size(), 3u);
    struct stat st {};
    ASSERT_EQ(stat(file().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Log, RotatesOnlyPastOneMebibyte) {
    struct Case {
        std::uint64_t initial;
        bool first_line_rotates;
    };
    for (const Case c : {Case{1'048'576, false}, Case{1'048'577, true}, Case{3 * 1'048'576, true}}) {
        tlog::detail::reset();
        fs::remove_all(file().parent_path());
        write_file(file(), std::string(c.initial, 'x'));
        write_file(old_file(), "stale");
        tlog::open();
        tlog::append("[T] first");
        if (c.first_line_rotates) {
            EXPECT_EQ(written(old_file()).size(), c.initial) << c.initial;
            EXPECT_EQ(messages(written(file())), std::vector<std::string>{"[T] first"}) << c.initial;
        } else {
            // The line that crosses the limit still goes to the old file; the next one starts a new file.
            EXPECT_EQ(written(old_file()), "stale");
            tlog::append("[T] second");
            const std::string old = written(old_file());
            EXPECT_EQ(old.size(), c.initial + tlog::utc_timestamp().size() + std::string(" [T] first\n").size());
            EXPECT_EQ(messages(written(file())), std::vector<std::string>{"[T] second"});
        }
    }
}

TEST_F(Log, PruneKeepsTwentyNewestFilesAndCountsJson) {
    const fs::path dir = *tlog::captures_dir();
    EXPECT_EQ(dir, home.state() / "Torvi" / "registros");
    // Newest first: a.json, b.JSON, c.txt, .json, then 21 older captures.
    const std::vector<std::string> names = {"a.json", "b.JSON", "c.txt", ".json"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        write_file(dir / names[i], "{}");
        set_mtime(dir / names[i], 2'000'000'000 - static_cast<time_t>(i));
    }
    for (int i = 0; i < 21; ++i) {
        const fs::path p = dir / ("cap" + std::to_string(i) + ".json");
        write_file(p, "{}");
        set_mtime(p, 1'900'000'000 - i);
    }
    fs::create_directory(dir / "sub");
    set_mtime(dir / "sub", 1'000);

    tlog::prune_captures(dir);
    EXPECT_TRUE(fs::exists(dir / "sub"));
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(fs::exists(dir / ("cap" + std::to_string(i) + ".json")), i < 16) << i;
    EXPECT_EQ(tlog::capture_count(), 1u + 16u);

    // At or below 20 files nothing is deleted.
    tlog::prune_captures(dir);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 20u);

    tlog::prune_captures(home.root() / "missing");
    EXPECT_EQ(tlog::capture_count(), 0u);
}

// The system's reason why the log could not be opened is said in the
// notice's own words, in Portuguese and in the window's other languages.
TEST_F(Log, TheReasonALogCouldNotBeOpenedIsInTheNoticesLanguage) {
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
        const char* pt;
        const char* en;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "(é uma pasta)", "(is a directory)"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "(não é um arquivo comum)",
         "(is not a regular file)"},
        {"a link", [](const fs::path& p) { fs::create_symlink("elsewhere", p); }, "(é um link simbólico)",
         "(is a symbolic link)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tlog::detail::reset();
        fs::remove_all(file().parent_path());
        fs::create_directories(file().parent_path());
        c.make(file());
        tlog::open();
        const auto said = tlog::open_failure_text();
        ASSERT_TRUE(said);
        EXPECT_NE(said->find(c.pt), std::string::npos) << *said;
        torvi::i18n::init_language("en");
        EXPECT_NE(torvi::i18n::tr_formatted(*said).find(c.en), std::string::npos) << torvi::i18n::tr_formatted(*said);
        torvi::i18n::init_language("pt");
    }
}

// A log its user cannot write is said and left as it was; the lines stay in
// the ring. Root writes anything: the open is tried by a child as nobody.
TEST_F(Log, AnUnwritableLogIsSaidAndLeftAsItWas) {
    fs::create_directories(file().parent_path());
    write_file(file(), "earlier\n");
    ASSERT_EQ(::chmod(file().c_str(), 0), 0);
    auto check = [] {
        tlog::open();
        const auto said = tlog::open_failure_text();
        tlog::append("still in the ring");
        return said && said->find("não pôde ser aberto") != std::string::npos && tlog::recent_lines().size() == 1 ? 0 : 1;
    };
    const int result = torvi::test::as_ordinary_user(home.root(), check);
    ASSERT_NE(result, -1) << "the child could not drop to an ordinary user";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(file()), "earlier\n");
}
