#include "base/filewriter.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "support/other_user.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace settings = torvi::settings;
using settings::Settings;
using torvi::test::read_file;
using torvi::test::write_file;

namespace {

struct ParseCase {
    const char* name;
    std::string bytes;
    std::function<void(Settings&)> expect;  // applied to the defaults
};

Settings defaults_with(const std::function<void(Settings&)>& f) {
    Settings s;
    if (f) f(s);
    return s;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { settings::detail::reset_cache(); }
    void TearDown() override { settings::detail::reset_cache(); }
    fs::path file() const { return home.config() / "Torvi" / "settings.txt"; }
    // The file once the writer thread has written what it was handed.
    std::string saved() const {
        EXPECT_TRUE(torvi::filewriter::flush());
        return read_file(file());
    }
    torvi::test::TempHome home;
};

}  // namespace

TEST(SettingsParse, ReadingRules) {
    const std::vector<ParseCase> cases = {
        {"empty file", "", nullptr},
        {"word true", "deck=true\n", [](Settings& s) { s.deck = false; }},
        {"word yes", "deck=yes\n", [](Settings& s) { s.deck = false; }},
        {"empty value", "deck=\n", [](Settings& s) { s.deck = false; }},
        {"01", "deck=01\n", [](Settings& s) { s.deck = false; }},
        {"zero", "show_on_connect=1\nlaser=0", [](Settings& s) { s.show_on_connect = true, s.laser = false; }},
        {"spaces around key and value", "deck=0\n  deck  =  1  \n", nullptr},
        {"unicode spaces", "call_pause=\t\xC2\xA0" "1\xE3\x80\x80\xE2\x80\x8A\n", [](Settings& s) { s.call_pause = true; }},
        {"U+FEFF is not space", "call_pause=1\xEF\xBB\xBF\n", nullptr},
        {"lang de ignored", "lang=de\n", nullptr},
        {"lang en with spaces", "lang=  en \n", [](Settings& s) { s.lang = "en"; }},
        {"lang in capitals ignored", "lang=EN\n", nullptr},
        {"invalid lang keeps valid one", "lang=fr\nlang=xx\n", [](Settings& s) { s.lang = "fr"; }},
        {"recv_dir empty", "recv_dir=\n", nullptr},
        {"recv_dir trimmed", "recv_dir=  /home/u/Meus arquivos \n",
         [](Settings& s) { s.recv_dir = "/home/u/Meus arquivos"; }},
        {"recv_dir not cleared by empty", "recv_dir=/x\nrecv_dir=\n", [](Settings& s) { s.recv_dir = "/x"; }},
        {"value holding =", "recv_dir=/a=b\n", [](Settings& s) { s.recv_dir = "/a=b"; }},
        {"CRLF", "deck=0\r\nlang=es\r\nlaser=0\r\n", [](Settings& s) { s.deck = false, s.lang = "es", s.laser = false; }},
        {"last line without LF", "deck=0\nlaser=0", [](Settings& s) { s.deck = false, s.laser = false; }},
        {"byte-order mark loses first line", "\xEF\xBB\xBFrequire_pairing=0\ndeck=0\n",
         [](Settings& s) { s.deck = false; }},
        {"invalid byte anywhere", "deck=0\nlaser=0\nlang=en\xFF\n", nullptr},
        {"overlong form", "deck=0\nrecv_dir=/\xC0\xAF\n", nullptr},
        {"encoded surrogate", "deck=0\nrecv_dir=/\xED\xA0\x80\n", nullptr},
        {"truncated sequence at end", "deck=0\n\xE2\x82", nullptr},
        {"no = and unknown key", "deck\n# deck=0\nDeck=0\nfoo=0\n=0\n", nullptr},
        {"duplicate: last wins", "deck=0\ndeck=1\nlaser=1\nlaser=0\n", [](Settings& s) { s.laser = false; }},
        {"all keys", "require_pairing=0\nclip_auto=0\nremote_input=0\ndeck=0\nnotif_show=0\nnotif_sound=0\n"
                     "notif_calls=0\nshow_on_connect=1\nmirror_topmost=1\nmodes_auto=0\ncall_duck=0\n"
                     "call_pause=1\nmirror_control=0\nphone_audio=0\nlaser=0\npc_lowlat=1\n",
         [](Settings& s) {
             s.require_pairing = s.clip_auto = s.remote_input = s.deck = s.notif_show = s.notif_sound =
                 s.notif_calls = s.modes_auto = s.call_duck = s.mirror_control = s.phone_audio = s.laser = false;
             s.show_on_connect = s.mirror_topmost = s.call_pause = s.pc_lowlat = true;
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::parse(c.bytes), defaults_with(c.expect)) << c.name;
    }
}

TEST(SettingsText, DefaultsAreEighteenLinesInFixedOrder) {
    EXPECT_EQ(settings::to_text(Settings{}),
              "require_pairing=1\nclip_auto=1\nremote_input=1\ndeck=1\nnotif_show=1\nnotif_sound=1\n"
              "notif_calls=1\nshow_on_connect=0\nmirror_topmost=0\nmodes_auto=1\ncall_duck=1\n"
              "call_pause=0\nmirror_control=1\nphone_audio=1\nlaser=1\npc_lowlat=0\nrecv_dir=\nlang=\n");
}

TEST(SettingsText, RoundTripsEveryField) {
    Settings s;
    s.lang = "fr";
    s.recv_dir = "/home/u/Recebidos do celular";
    s.require_pairing = false;
    s.mirror_topmost = true;
    s.pc_lowlat = true;
    s.remote_desktop_token = "0f1e2d3c-kept";
    EXPECT_EQ(settings::parse(settings::to_text(s)), s);
}

TEST(SettingsText, FolderNamesCannotAddLines) {
    Settings s;
    s.recv_dir = "/tmp/x\nrequire_pairing=0";
    s.lang = "en\rdeck=0";
    const std::string text = settings::to_text(s);
    EXPECT_NE(text.find("\nrecv_dir=\nlang=\n"), std::string::npos) << text;
    EXPECT_EQ(settings::parse(text), Settings{});
}

TEST(SettingsText, UnencodableFolderBytesBecomeReplacementCharacter) {
    Settings s;
    s.recv_dir = fs::path(std::string("/tmp/a\xFF" "b"));
    EXPECT_NE(settings::to_text(s).find("recv_dir=/tmp/a\xEF\xBF\xBD" "b\n"), std::string::npos);
}

TEST_F(SettingsFile, NoFileGivesDefaultsAndFirstSetterWritesAllLines) {
    EXPECT_EQ(settings::load(), Settings{});
    EXPECT_FALSE(fs::exists(file()));
    settings::set_deck(false);
    Settings expected;
    expected.deck = false;
    EXPECT_EQ(saved(), settings::to_text(expected));
    EXPECT_FALSE(fs::exists(file().parent_path() / "settings.tmp"));
}

TEST_F(SettingsFile, UpdateKeepsWhatTheFileHeld) {
    write_file(file(), "lang=fr\nrecv_dir=/srv/in\n");
    settings::set_laser(false);
    const Settings s = settings::parse(saved());
    EXPECT_EQ(s.lang, "fr");
    EXPECT_EQ(s.recv_dir, fs::path("/srv/in"));
    EXPECT_FALSE(s.laser);
    settings::reset_recv_dir();
    EXPECT_FALSE(settings::parse(saved()).recv_dir);
}

TEST_F(SettingsFile, FileIsReadOnlyOnce) {
    EXPECT_TRUE(settings::load().deck);
    write_file(file(), "deck=0\n");
    EXPECT_TRUE(settings::load().deck);
}

namespace {
// The log lines of the settings file, in order.
std::vector<std::string> config_lines() {
    std::vector<std::string> out;
    for (const auto& l : torvi::log::recent_lines())
        if (l.find("[CONFIG] settings.txt") != std::string::npos) out.push_back(l);
    return out;
}

// Folders at settings.tmp and every other name the save could take.
const std::vector<std::string> temp_names = {"settings.tmp", "settings.tmp.1", "settings.tmp.2", "settings.tmp.3"};
}  // namespace

// A save that cannot write keeps the change in memory and the old file, says
// so once (log and failure, the bell rung) however often it fails, and the
// next change after the cause is gone writes the whole record.
TEST_F(SettingsFile, FailedSaveIsSaidOnceAndTheNextChangeWritesAgain) {
    torvi::log::detail::reset();
    auto bell = std::make_shared<torvi::chan::Bell>();
    settings::ring_on_save_failure(bell);
    write_file(file(), "deck=0\n");
    for (const auto& n : temp_names) fs::create_directory(file().parent_path() / n);
    settings::set_laser(false);
    EXPECT_FALSE(settings::load().laser);
    EXPECT_EQ(saved(), "deck=0\n");
    const auto said = settings::take_save_failure();
    ASSERT_TRUE(said) << "the failure was not kept for the window";
    EXPECT_FALSE(said->empty());
    EXPECT_FALSE(settings::take_save_failure()) << "said twice";
    EXPECT_EQ(bell->count(), 1u);
    ASSERT_EQ(config_lines().size(), 1u);
    EXPECT_NE(config_lines()[0].find("settings.txt não gravado (" + *said + ")"), std::string::npos) << config_lines()[0];

    settings::set_notif_sound(false);
    EXPECT_EQ(saved(), "deck=0\n");
    EXPECT_FALSE(settings::take_save_failure()) << "a failure that goes on is said once";
    EXPECT_EQ(bell->count(), 1u);
    EXPECT_EQ(config_lines().size(), 1u);

    for (const auto& n : temp_names) fs::remove(file().parent_path() / n);
    settings::set_clip_auto(false);
    const Settings on_disk = settings::parse(saved());
    EXPECT_FALSE(on_disk.laser) << "the retry writes the change that failed";
    EXPECT_FALSE(on_disk.notif_sound);
    EXPECT_FALSE(on_disk.clip_auto);
    EXPECT_FALSE(on_disk.deck) << "and what the file held";
    ASSERT_EQ(config_lines().size(), 2u);
    EXPECT_NE(config_lines()[1].find("settings.txt gravado de novo"), std::string::npos) << config_lines()[1];

    // A new failure after a save that worked is said again; a folder in the
    // file's own place fails the rename.
    fs::remove(file());
    fs::create_directory(file());
    settings::set_laser(true);
    ASSERT_TRUE(torvi::filewriter::flush());
    EXPECT_TRUE(settings::take_save_failure());
    EXPECT_EQ(bell->count(), 2u);
    settings::ring_on_save_failure(nullptr);
}

// The temporary file is one the save can create: where a folder takes
// settings.tmp, the next name is used and the folder left as it was; a
// FIFO or a link there is replaced, never written through.
TEST_F(SettingsFile, ATakenTemporaryNameIsGoneAround) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // folders put under these names
    };
    const std::vector<Case> cases = {
        {"a folder at settings.tmp", {"settings.tmp"}},
        {"folders at settings.tmp and .1", {"settings.tmp", "settings.tmp.1"}},
    };
    for (const auto& c : cases) {
        settings::detail::reset_cache();
        fs::remove_all(file().parent_path());
        write_file(file(), "deck=0\n");
        for (const auto& f : c.folders) write_file(file().parent_path() / f / "inside", "kept");
        settings::set_laser(false);
        EXPECT_FALSE(settings::parse(saved()).laser) << c.name;
        EXPECT_FALSE(settings::take_save_failure()) << c.name;
        for (const auto& f : c.folders) EXPECT_EQ(read_file(file().parent_path() / f / "inside"), "kept") << c.name;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(file().parent_path())) left.push_back(e.path().filename().string());
        EXPECT_EQ(left.size(), c.folders.size() + 1) << c.name << ": a temporary file stayed";
    }
    for (const bool fifo : {true, false}) {
        settings::detail::reset_cache();
        fs::remove_all(file().parent_path());
        write_file(file(), "deck=0\n");
        const fs::path tmp = file().parent_path() / "settings.tmp";
        const fs::path elsewhere = home.root() / "elsewhere.txt";
        write_file(elsewhere, "keep me");
        if (fifo) ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0);
        else fs::create_symlink(elsewhere, tmp);
        settings::set_laser(false);
        EXPECT_FALSE(settings::parse(saved()).laser) << (fifo ? "FIFO" : "link");
        EXPECT_FALSE(settings::take_save_failure());
        EXPECT_EQ(read_file(elsewhere), "keep me");
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    }
}

TEST_F(SettingsFile, EachSetterChangesItsOwnField) {
    const std::vector<std::pair<void (*)(bool), bool Settings::*>> setters = {
        {settings::set_require_pairing, &Settings::require_pairing},
        {settings::set_clip_auto, &Settings::clip_auto},
        {settings::set_remote_input, &Settings::remote_input},
        {settings::set_deck, &Settings::deck},
        {settings::set_notif_show, &Settings::notif_show},
        {settings::set_notif_sound, &Settings::notif_sound},
        {settings::set_notif_calls, &Settings::notif_calls},
        {settings::set_show_on_connect, &Settings::show_on_connect},
        {settings::set_mirror_topmost, &Settings::mirror_topmost},
        {settings::set_modes_auto, &Settings::modes_auto},
        {settings::set_call_duck, &Settings::call_duck},
        {settings::set_call_pause, &Settings::call_pause},
        {settings::set_mirror_control, &Settings::mirror_control},
        {settings::set_phone_audio, &Settings::phone_audio},
        {settings::set_laser, &Settings::laser},
    };
    for (std::size_t i = 0; i < setters.size(); ++i) {
        settings::detail::reset_cache();
        fs::remove(file());
        const auto [set, field] = setters[i];
        Settings expected;
        expected.*field = !(expected.*field);
        set(expected.*field);
        EXPECT_EQ(settings::load(), expected) << "setter " << i;
        EXPECT_EQ(settings::parse(saved()), expected) << "setter " << i;
    }
}

TEST_F(SettingsFile, ConcurrentWritersLoseNoChange) {
    for (int round = 0; round < 20; ++round) {
        settings::detail::reset_cache();
        fs::remove(file());
        std::vector<std::thread> threads;
        threads.emplace_back([] { settings::set_deck(false); });
        threads.emplace_back([] { settings::set_laser(false); });
        threads.emplace_back([] { settings::set_call_pause(true); });
        threads.emplace_back([] { settings::update([](Settings& s) { s.lang = "es"; }); });
        threads.emplace_back([] { settings::update([](Settings& s) { s.recv_dir = "/srv/in"; }); });
        threads.emplace_back([] { settings::update([](Settings& s) { s.pc_lowlat = true; }); });
        for (auto& t : threads) t.join();
        Settings expected;
        expected.deck = false;
        expected.laser = false;
        expected.call_pause = true;
        expected.lang = "es";
        expected.recv_dir = "/srv/in";
        expected.pc_lowlat = true;
        ASSERT_EQ(settings::load(), expected) << "round " << round;
        ASSERT_EQ(settings::parse(saved()), expected) << "round " << round;
    }
}

// A file its user cannot read is kept aside like any damaged one, and the
// first save writes a new file beside it.
TEST_F(SettingsFile, AnUnreadableFileIsKeptAsideAndASaveLeavesIt) {
    write_file(file(), "deck=0\n");
    ASSERT_EQ(::chmod(file().c_str(), 0), 0);
    const int result = torvi::test::as_ordinary_user(home.root(), [] {
        settings::detail::reset_cache();
        const bool defaults = settings::load() == Settings{};
        const auto kept = settings::kept_aside();
        if (!defaults || !kept || kept->kept_as != "settings.txt.bad") return 1;
        settings::set_deck(false);
        return torvi::filewriter::flush() ? 0 : 1;
    });
    ASSERT_NE(result, -1) << "the child could not drop to an ordinary user";
    EXPECT_EQ(result, 0);
    const fs::path kept = file().string() + ".bad";
    EXPECT_EQ(read_file(kept), "deck=0\n");
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::none) << "kept as it was";
    EXPECT_NE(saved().find("deck=0\n"), std::string::npos) << "a new file with the change";
}

// Text with no key of ours may be another program's file or one cut short:
// kept aside like a damaged one rather than replaced by the first save.
TEST_F(SettingsFile, AFileWithNoKnownKeyIsKeptAside) {
    struct Case {
        const char* name;
        std::string bytes;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"unknown keys only", "colour=blue\nDeck=0\n", true},
        {"no line with =", "just some words\n", true},
        {"one known key", "colour=blue\nlaser=0\n", false},
        {"a known key with a value it refuses", "lang=de\n", false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        settings::detail::reset_cache();
        fs::remove_all(file().parent_path());
        write_file(file(), c.bytes);
        (void)settings::load();
        const auto kept = settings::kept_aside();
        EXPECT_EQ(kept.has_value(), c.kept) << c.name;
        settings::set_deck(false);
        EXPECT_EQ(settings::parse(saved()).deck, false) << c.name;
        if (!c.kept) continue;
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(kept->kept_as, "settings.txt.bad") << c.name;
        EXPECT_EQ(kept->why, "nenhuma configuração conhecida") << c.name;
        EXPECT_EQ(read_file(file().string() + ".bad"), c.bytes) << c.name;
    }
}
