// "Send to phone" in the file managers' menus: quoting of the program's
// path, what each entry runs, and that no entry becomes a default opener.
#include "base/i18n.hpp"
#include "desktop/sendto.hpp"
#include "support/eventually.hpp"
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

// Sets XDG_DATA_HOME for the test and puts the old value back.
class DataHome {
public:
    explicit DataHome(const fs::path& dir) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~DataHome() {
        if (saved_) setenv("XDG_DATA_HOME", saved_->c_str(), 1); else unsetenv("XDG_DATA_HOME");
    }

private:
    std::optional<std::string> saved_;
};

class SendToEntries : public ::testing::Test {
protected:
    // A program in a folder whose name needs quoting, which writes its arguments.
    fs::path fake_program() {
        const fs::path dir = home.root() / "Meus Apps 100% \"novos\" o'k";
        fs::create_directories(dir);
        const fs::path exe = dir / "torvi-server";
        write_file(exe, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + args.string() + ".tmp'\nmv '" +
                            args.string() + ".tmp' '" + args.string() + "'\n");
        fs::permissions(exe, fs::perms::owner_all);
        return exe;
    }
    std::string wait_args() {
        for (int i = 0; i < 400 && !fs::exists(args); ++i) std::this_thread::sleep_for(25ms);
        const std::string got = fs::exists(args) ? read_file(args) : "";
        fs::remove(args);
        return got;
    }
    static std::string exec_line(const std::string& text) {
        const auto at = text.find("\nExec=");
        return at == std::string::npos ? "" : text.substr(at + 6, text.find('\n', at + 1) - at - 6);
    }
    torvi::test::TempHome home;
    fs::path args = home.root() / "args";
    fs::path a = home.root() / "foto 1.jpg";
    fs::path b = home.root() / "nota;$HOME.txt";
};

TEST_F(SendToEntries, EachFileManagerRunsSendWithEveryFile) {
    const fs::path exe = fake_program();
    write_file(a, "a");
    write_file(b, "b");
    const std::string want = "--send\n" + a.string() + "\n" + b.string() + "\n";
    const auto all = st::entries(exe, "Enviar ao celular pelo Torvi");
    std::vector<std::string> where;
    for (const auto& e : all) where.push_back(e.path.parent_path().string());
    EXPECT_EQ(where, (std::vector<std::string>{"nautilus/scripts", "nemo/actions", "kio/servicemenus",
                                               "file-manager/actions", "Thunar/sendto"}));
    // Thunar's is an application entry, but outside `applications` and for no type.
    for (const auto& e : all) {
        EXPECT_EQ(e.text.find("MimeType=application"), std::string::npos) << e.path;
        EXPECT_NE(e.path.begin()->string(), "applications") << e.path;
    }

    // The Nautilus script, run as Nautilus runs it, with the files as arguments.
    const fs::path script = home.root() / "script";
    write_file(script, all[0].text);
    fs::permissions(script, fs::perms::owner_all);
    (void)torvi::test::run_out("'" + script.string() + "' '" + a.string() + "' '" + b.string() + "'");
    EXPECT_EQ(wait_args(), want);

    // Nemo reads its Exec line as a key file's string, splits it as GLib's
    // shell parser does and appends the files; Python's shlex follows the
    // same rules.
    std::string nemo = exec_line(all[1].text);
    ASSERT_TRUE(nemo.ends_with(" --send %F")) << nemo;
    nemo.resize(nemo.size() - 3);
    const fs::path py = home.root() / "split.py";
    const fs::path line = home.root() / "exec-line";
    write_file(line, nemo);
    write_file(py, "import shlex,subprocess,sys\n"
                   "line = open(sys.argv[1]).read().replace(chr(92) * 2, chr(92))\n"
                   "subprocess.run(shlex.split(line) + sys.argv[2:])\n");
    (void)torvi::test::run_out("/usr/bin/python3 '" + py.string() + "' '" + line.string() + "' '" + a.string() + "' '" +
                               b.string() + "'");
    EXPECT_EQ(wait_args(), want);

    // Dolphin, the file-manager actions and Thunar read the Exec line by the
    // Desktop Entry rules, which gio follows for an application entry.
    if (have("desktop-file-validate")) {
        const fs::path thunar = home.root() / "thunar.desktop";
        write_file(thunar, all[4].text);
        EXPECT_EQ(torvi::test::run_out("desktop-file-validate '" + thunar.string() + "' 2>&1"), "");
    }
    if (!have("gio")) GTEST_SKIP() << "gio (package libglib2.0-bin) is missing";
    for (const auto& e : {all[2], all[3], all[4]}) {
        const fs::path entry = home.root() / "exec.desktop";
        write_file(entry, "[Desktop Entry]\nType=Application\nName=x\nExec=" + exec_line(e.text) + "\n");
        if (have("desktop-file-validate")) {
            EXPECT_EQ(torvi::test::run_out("desktop-file-validate '" + entry.string() + "' 2>&1"), "") << e.path;
        }
        (void)torvi::test::run_out("gio launch '" + entry.string() + "' '" + a.string() + "' '" + b.string() + "' 2>&1");
        EXPECT_EQ(wait_args(), want) << e.path;
    }
}

// xdg-mime's answer for a fresh data folder, with the program's entries
// written, with and without another program that opens the types.
TEST_F(SendToEntries, NeverTheDefaultOpener) {
    if (!have("xdg-mime")) GTEST_SKIP() << "xdg-mime (package xdg-utils) is missing";
    torvi::i18n::init_language("pt");
    const fs::path data = home.root() / "data";
    const fs::path system = home.root() / "system";  // XDG_DATA_DIRS, empty of other handlers
    fs::create_directories(system / "applications");
    DataHome env(data);
    // What an earlier version left behind.
    write_file(data / "applications" / "torvi-send.desktop",
               "[Desktop Entry]\nType=Application\nName=x\nExec=x --send %F\nMimeType=application/octet-stream;inode/directory;\n");
    st::write_entries();
    EXPECT_FALSE(fs::exists(data / "applications" / "torvi-send.desktop"));
    for (const auto& e : st::entries("/x", "")) {
        ASSERT_TRUE(fs::exists(data / e.path)) << e.path;
        EXPECT_NE(read_file(data / e.path).find("Enviar ao celular pelo Torvi"), std::string::npos) << e.path;
        const bool runnable = (fs::status(data / e.path).permissions() & fs::perms::owner_exec) != fs::perms::none;
        EXPECT_EQ(runnable, e.executable) << e.path;
    }

    const auto query = [&](const std::string& type) {
        return torvi::test::run_out("env -u XDG_CURRENT_DESKTOP -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID "
                                    "-u DESKTOP_SESSION XDG_DATA_DIRS='" + system.string() + "' xdg-mime query default " +
                                    type + " 2>/dev/null");
    };
    const char* types[] = {"application/octet-stream", "inode/directory", "text/plain", "all/all"};
    for (const char* type : types) EXPECT_EQ(query(type).find("torvi"), std::string::npos) << type;

    write_file(system / "applications" / "other.desktop",
               "[Desktop Entry]\nType=Application\nName=Other\nExec=other %F\n"
               "MimeType=application/octet-stream;inode/directory;text/plain;\n");
    for (const char* type : types) {
        const std::string got = query(type);
        EXPECT_EQ(got.find("torvi"), std::string::npos) << type;
        if (std::string_view(type) != "all/all") {
            EXPECT_NE(got.find("other.desktop"), std::string::npos) << type << ": " << got;
        }
    }

    st::remove_entries();
    for (const auto& e : st::entries("/x", "")) EXPECT_FALSE(fs::exists(data / e.path)) << e.path;
}

// An upgrade from the version whose entry opened folders and unknown files,
// with the desktop's MIME cache built: the start takes the entry out of the
// cache too, through update-desktop-database or, where it is missing, by
// rewriting the cache itself; also after a version that removed the file
// and left the cache, and at an uninstall.
TEST_F(SendToEntries, NoDefaultIsLeftInTheMimeCache) {
    for (const char* p : {"xdg-mime", "update-desktop-database"})
        if (!have(p)) GTEST_SKIP() << p << " is missing";
    torvi::i18n::init_language("pt");
    const std::string usual_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const fs::path no_tools = home.root() / "empty-path";
    fs::create_directories(no_tools);
    enum class Step { Start, StartAfterAVersionThatLeftTheCache, Uninstall };
    struct Case {
        const char* name;
        bool tool;
        Step step;
    };
    const Case cases[] = {
        {"update-desktop-database", true, Step::Start},
        {"the cache rewritten", false, Step::Start},
        {"two steps, update-desktop-database", true, Step::StartAfterAVersionThatLeftTheCache},
        {"two steps, the cache rewritten", false, Step::StartAfterAVersionThatLeftTheCache},
        {"uninstall", true, Step::Uninstall},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = home.root() / ("data-" + std::to_string(++n));
        const fs::path apps = data / "applications";
        const fs::path system = home.root() / "system";
        fs::create_directories(system / "applications");
        write_file(apps / "torvi-send.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=x --send %F\n"
                                                "MimeType=application/octet-stream;inode/directory;text/plain;\n");
        write_file(apps / "other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=other %F\n"
                                           "MimeType=text/plain;\n");
        ASSERT_EQ(torvi::test::run_out("update-desktop-database '" + apps.string() + "' 2>&1"), "");
        // Only update-desktop-database reads the folder anew.
        write_file(apps / "late.desktop", "[Desktop Entry]\nType=Application\nName=Late\nExec=late %F\n"
                                          "MimeType=image/png;\n");
        const auto query = [&](const std::string& type) {
            return torvi::test::run_out("env -u XDG_CURRENT_DESKTOP -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID "
                                        "-u DESKTOP_SESSION PATH='" + usual_path + "' XDG_DATA_HOME='" + data.string() +
                                        "' XDG_DATA_DIRS='" + system.string() + "' xdg-mime query default " + type +
                                        " 2>/dev/null");
        };
        ASSERT_NE(query("inode/directory").find("torvi-send"), std::string::npos) << "the tree names no default";
        // The version between removed the file and kept the cache as it was.
        if (c.step != Step::Start) fs::remove(apps / "torvi-send.desktop");
        ASSERT_NE(read_file(apps / "mimeinfo.cache").find("torvi-send"), std::string::npos);

        DataHome env(data);
        if (!c.tool) setenv("PATH", no_tools.c_str(), 1);
        if (c.step == Step::Uninstall) st::remove_entries();
        else st::write_entries();
        const bool clean = torvi::testing::eventually([&] {
            return read_file(apps / "mimeinfo.cache").find("torvi-send") == std::string::npos;
        });
        setenv("PATH", usual_path.c_str(), 1);
        EXPECT_TRUE(clean) << read_file(apps / "mimeinfo.cache");
        for (const char* type : {"application/octet-stream", "inode/directory"})
            EXPECT_EQ(query(type), "") << type;
        EXPECT_NE(query("text/plain").find("other.desktop"), std::string::npos);
        EXPECT_EQ(read_file(apps / "mimeinfo.cache").find("late.desktop") != std::string::npos, c.tool);
        EXPECT_EQ(fs::symlink_status(apps / "mimeinfo.cache").type(), fs::file_type::regular);
    }
}

}  // namespace
