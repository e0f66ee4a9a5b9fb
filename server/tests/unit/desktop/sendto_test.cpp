// The "Send to phone" desktop entry: quoting of the program's path, the
// entry's validity and its Exec line as a desktop launcher runs it.
#include "base/i18n.hpp"
#include "desktop/sendto.hpp"
#include "support/fake_bus.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;
namespace st = torvi::sendto;
using namespace std::chrono_literals;
using torvi::test::read_file;
using torvi::test::write_file;

namespace {

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class SendToEntry : public ::testing::Test {
protected:
    // A program in a folder whose name needs quoting, which writes its arguments.
    fs::path fake_program() {
        const fs::path dir = home.root() / "Meus Apps 100% \"novos\"";
        fs::create_directories(dir);
        const fs::path exe = dir / "torvi-server";
        write_file(exe, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + args.string() + ".tmp'\nmv '" +
                            args.string() + ".tmp' '" + args.string() + "'\n");
        fs::permissions(exe, fs::perms::owner_all);
        return exe;
    }
    torvi::test::TempHome home;
    fs::path args = home.root() / "args";
};

TEST_F(SendToEntry, IsAValidEntryWhoseExecHandsOverEveryFile) {
    const fs::path exe = fake_program();
    const fs::path entry = home.root() / "apps" / "torvi-send.desktop";
    write_file(entry, st::entry_text(exe, "Enviar ao celular pelo Torvi"));
    const std::string text = read_file(entry);
    EXPECT_NE(text.find("\nNoDisplay=true\n"), std::string::npos);
    EXPECT_NE(text.find("\nMimeType=application/octet-stream;inode/directory;\n"), std::string::npos);
    EXPECT_NE(text.find(" --send %F\n"), std::string::npos);

    if (!have("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate (package desktop-file-utils) is missing";
    EXPECT_EQ(torvi::test::run_out("desktop-file-validate '" + entry.string() + "' 2>&1"), "");

    if (!have("gio")) GTEST_SKIP() << "gio (package libglib2.0-bin) is missing";
    const fs::path a = home.root() / "foto 1.jpg";
    const fs::path b = home.root() / "nota;$HOME.txt";
    write_file(a, "a");
    write_file(b, "b");
    const std::string cmd = "gio launch '" + entry.string() + "' '" + a.string() + "' '" + b.string() + "' 2>&1";
    (void)torvi::test::run_out(cmd);
    for (int i = 0; i < 200 && !fs::exists(args); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(fs::exists(args));
    EXPECT_EQ(read_file(args), "--send\n" + a.string() + "\n" + b.string() + "\n");
}

TEST_F(SendToEntry, IsRewrittenInTheDataFolder) {
    torvi::i18n::init_language("pt");
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", (home.root() / "data").c_str(), 1);
    const fs::path path = home.root() / "data" / "applications" / "torvi-send.desktop";
    ASSERT_EQ(st::entry_path(), path);
    write_file(path, "stale");
    st::write_entry();
    const std::string text = read_file(path);
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    EXPECT_NE(text.find("Name=Enviar ao celular pelo Torvi\n"), std::string::npos);
}

}  // namespace
