#include "update/appupdate.hpp"

#include "platform/process.hpp"

#include <gtest/gtest.h>

namespace appupdate = torvi::appupdate;

TEST(AppUpdateProgramFile, FileBesideTheProgramElseTheAddress) {
    const auto exe = torvi::platform::exe_path();
    ASSERT_TRUE(exe.has_value());
    const std::string fallback = "https://site.example/licenca.html";

    EXPECT_EQ(appupdate::program_file_target(exe->filename().string(), fallback), exe->string());
    EXPECT_EQ(appupdate::program_file_target("LICENSE.no-such-file.txt", fallback), fallback);
    // An empty name would otherwise name the program's folder itself.
    EXPECT_EQ(appupdate::program_file_target("", fallback), fallback);
}

// An installed copy runs from <prefix>/bin and keeps its documents in
// <prefix>/share/doc/torvi-server.
TEST(AppUpdateProgramFile, DocumentsBesideTheProgramThenInTheInstalledDataFolder) {
    const auto dir = torvi::platform::exe_dir();
    ASSERT_TRUE(dir.has_value());
    const std::vector<std::filesystem::path> want = {*dir, dir->parent_path() / "share/doc/torvi-server"};
    EXPECT_EQ(appupdate::document_folders(), want);
}
