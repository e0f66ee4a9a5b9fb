// One instance per session: a second start finds the first, and the first's
// clean end leaves no lock or socket behind and no moment where two starts
// both take the lead.
#include "platform/instance.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace platform = torvi::platform;

namespace {

constexpr const char* name = "TorviInstanceTest";

// The runtime folder in a folder of the test's own while it lives.
class Runtime {
public:
    Runtime() {
        if (const char* v = std::getenv("XDG_RUNTIME_DIR")) before_ = v;
        fs::create_directories(dir());
        setenv("XDG_RUNTIME_DIR", dir().c_str(), 1);
    }
    ~Runtime() {
        if (before_)
            setenv("XDG_RUNTIME_DIR", before_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    fs::path dir() const { return home_.root() / "run"; }
    bool has(const char* ending) const { return fs::exists(fs::symlink_status(dir() / (std::string(name) + ending))); }

private:
    torvi::test::TempHome home_;
    std::optional<std::string> before_;
};

}  // namespace

TEST(SingleInstance, ASecondStartReachesTheFirstAndTheEndLeavesNothing) {
    Runtime run;
    auto first = platform::acquire_single_instance(name);
    ASSERT_TRUE(first->is_first());
    std::atomic<int> shown = 0;
    first->listen([&] { ++shown; });
    EXPECT_TRUE(run.has(".lock"));
    EXPECT_TRUE(run.has(".sock"));

    auto second = platform::acquire_single_instance(name);
    EXPECT_FALSE(second->is_first());
    EXPECT_TRUE(second->request_show());
    EXPECT_TRUE(torvi::testing::eventually([&] { return shown.load() == 1; }));

    first->end();
    EXPECT_FALSE(run.has(".lock"));
    EXPECT_FALSE(run.has(".sock"));
    EXPECT_FALSE(second->request_show());
    // The next start leads.
    auto third = platform::acquire_single_instance(name);
    EXPECT_TRUE(third->is_first());
    third->end();
    EXPECT_FALSE(run.has(".lock"));
}

// Starts that race the first's end: a start that opened the lock file before
// the end removed it, and takes the lock once the end lets it go, holds a
// file that is no longer there; another start would then lead beside it.
TEST(SingleInstance, StartsDuringTheEndNeverLeadTwice) {
    Runtime run;
    for (int round = 0; round < 500; ++round) {
        auto ending = platform::acquire_single_instance(name);
        ASSERT_TRUE(ending->is_first()) << "round " << round;
        std::vector<std::unique_ptr<platform::SingleInstance>> starts(3);
        std::vector<std::thread> threads;
        std::atomic<bool> go = false;
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            ending->end();
        });
        for (auto& s : starts)
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                s = platform::acquire_single_instance(name);
            });
        go = true;
        for (auto& t : threads) t.join();
        int leading = 0;
        for (const auto& s : starts) leading += s->is_first() ? 1 : 0;
        ASSERT_LE(leading, 1) << "round " << round;
        for (auto& s : starts)
            if (s->is_first()) s->end();
        ASSERT_FALSE(run.has(".lock")) << "round " << round;
    }
}
