#include "support/temp_home.hpp"

#include "base/filewriter.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace torvi::test {

TempHome::TempHome() {
    std::string tmpl = (fs::temp_directory_path() / "torvi-unit-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    root_ = buf.data();
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    setenv("XDG_STATE_HOME", state().c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
}

TempHome::~TempHome() {
    // A save still on the writer's queue would make the folder again once
    // it is gone, at the latest at the process's end.
    (void)torvi::filewriter::flush();
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace torvi::test
