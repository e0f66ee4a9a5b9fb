#include "update/appupdate.hpp"

#include "platform/process.hpp"

#include <gtest/gtest.h>

namespace appupdate = torvi::appupdate;

TEST(AppUpdateProgramFile, FileBesideTheProgramElseTheAddress) {
    const auto exe = torvi::platform::exe_path();
    ASSERT_TRUE(exe.has_value());
    const std::string fallback = "https://torviserver.example/licenca.html";

    EXPECT_EQ(appupdate::program_file_target(exe->filename().string(), fallback), exe->string());
    EXPECT_EQ(appupdate::program_file_target("LICENSE.no-such-file.txt", fallback), fallback);
    // An empty name would otherwise name the program's folder itself.
    EXPECT_EQ(appupdate::program_file_target("", fallback), fallback);
}
