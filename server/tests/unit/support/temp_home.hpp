// A fresh folder per test, with the XDG folders pointed into it, removed at
// the end of the test.
#pragma once

#include <filesystem>
#include <string>

namespace torvi::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path config() const { return root_ / "config"; }  // XDG_CONFIG_HOME
    std::filesystem::path state() const { return root_ / "state"; }    // XDG_STATE_HOME

private:
    std::filesystem::path root_;
};

// Whole-file helpers for fixtures.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace torvi::test
