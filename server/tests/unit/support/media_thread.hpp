// The media worker's thread in a test process, so that a test can wait for
// it to end before the process exits.
#pragma once

#include "support/eventually.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace torvi::test {

// The media worker's thread, told from this process's others by its name.
// It is detached and ends once its channel closes: a test waits for that, or
// the process's exit tears down the libraries its last poll still uses.
class MediaThread {
public:
    MediaThread() : before_(named()) {}
    // After the spawn.
    bool find() {
        return torvi::testing::eventually([&] {
            for (const auto& t : named())
                if (!before_.contains(t)) tid_ = t;
            return !tid_.empty();
        });
    }
    bool ended() const {
        return torvi::testing::eventually([&] { return !std::filesystem::exists("/proc/self/task/" + tid_); }, std::chrono::seconds(10));
    }

private:
    static std::set<std::string> named() {
        std::set<std::string> out;
        for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string comm;
            std::getline(std::ifstream(t.path() / "comm"), comm);
            if (comm == "torvi-media") out.insert(t.path().filename().string());
        }
        return out;
    }
    std::set<std::string> before_;
    std::string tid_;
};

}  // namespace torvi::test
