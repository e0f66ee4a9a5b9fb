#include "base/filewriter.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace filewriter = torvi::filewriter;
namespace settings = torvi::settings;
namespace tlog = torvi::log;

namespace writer_test {

class FileWriter : public ::testing::Test {
protected:
    void SetUp() override {
        settings::detail::reset_cache();
        tlog::detail::reset();
    }
    void TearDown() override {
        settings::detail::reset_cache();
        tlog::detail::reset();
    }
    fs::path settings_file() const { return home.config() / "Torvi" / "settings.txt"; }
    fs::path log_file() const { return home.state() / "Torvi" / "torvi-server.log"; }
    torvi::test::TempHome home;
};

// The messages of the log file's lines, stamps cut off.
std::vector<std::string> logged(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        const std::string line = text.substr(start, lf - start);
        const auto space = line.find("Z ");
        out.push_back(space == std::string::npos ? line : line.substr(space + 2));
        start = lf == std::string::npos ? text.size() : lf + 1;
    }
    return out;
}

}  // namespace writer_test

using writer_test::FileWriter;
using writer_test::logged;

TEST_F(FileWriter, JobsRunInTheOrderHandedOverAndFlushWaitsForAll) {
    std::vector<int> ran;  // touched by the writer thread only, until the flush
    for (int i = 0; i < 2000; ++i) filewriter::post([&ran, i] { ran.push_back(i); });
    ASSERT_TRUE(filewriter::flush());
    ASSERT_EQ(ran.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(ran[i], i);
}

// A job that throws is logged; the jobs after it still run.
TEST_F(FileWriter, AFailedJobDoesNotStopTheOnesAfterIt) {
    bool after = false;
    filewriter::post([] { throw std::runtime_error("disk on fire"); });
    filewriter::post([&after] { after = true; });
    ASSERT_TRUE(filewriter::flush());
    EXPECT_TRUE(after);
    bool logged_failure = false;
    for (const auto& l : tlog::recent_lines()) logged_failure |= l.ends_with("falhou: disk on fire");
    EXPECT_TRUE(logged_failure);
}

// A disk that does not answer (a job the test holds) keeps neither the
// settings' saves nor the log's lines waiting; once it answers, the file
// holds the newest settings and every line in order.
TEST_F(FileWriter, ABlockedDiskHoldsNoCallerAndTheLastSaveWins) {
    tlog::open();
    std::promise<void> disk;
    std::shared_future<void> answers = disk.get_future().share();
    filewriter::post([answers] { answers.wait(); });

    auto caller = std::async(std::launch::async, [] {
        for (int i = 0; i < 300; ++i) {
            settings::set_deck(i % 2 == 0);
            settings::update([i](settings::Settings& s) { s.lang = i % 3 == 0 ? "fr" : "es"; });
            tlog::append("[T] line " + std::to_string(i));
        }
    });
    const bool returned = caller.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "a caller waited on the blocked disk";
    EXPECT_FALSE(filewriter::flush(std::chrono::milliseconds(0))) << "the held job let the writer go on";
    disk.set_value();
    caller.wait();
    ASSERT_TRUE(filewriter::flush());

    settings::Settings last;
    last.deck = false;  // the last round, 299, is odd
    last.lang = "es";   // and no multiple of 3
    EXPECT_EQ(settings::parse(torvi::test::read_file(settings_file())), last);
    EXPECT_EQ(settings::load(), last);
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) expected.push_back("[T] line " + std::to_string(i));
    EXPECT_EQ(logged(torvi::test::read_file(log_file())), expected);
}

// What is handed over just before the end is on the disk once flush returns,
// as the process end calls it.
TEST_F(FileWriter, FlushAtTheEndWritesEverything) {
    tlog::open();
    for (int i = 0; i < 1000; ++i) {
        tlog::append("[T] end " + std::to_string(i));
        if (i % 100 == 0) settings::set_laser(i % 200 == 0);
    }
    settings::set_call_pause(true);
    ASSERT_TRUE(filewriter::flush());
    const auto lines = logged(torvi::test::read_file(log_file()));
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "[T] end 0");
    EXPECT_EQ(lines.back(), "[T] end 999");
    const auto saved = settings::parse(torvi::test::read_file(settings_file()));
    EXPECT_FALSE(saved.laser);  // the last was 900
    EXPECT_TRUE(saved.call_pause);
}
