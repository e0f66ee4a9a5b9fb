#include "video/rec.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
namespace rec = torvi::rec;
namespace mp4 = torvi::mp4;
namespace i18n = torvi::i18n;
namespace test = torvi::test;
using mp4::Bytes;
using namespace std::chrono_literals;

namespace {

const Bytes key_frame_unit = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88, 0x84};
const Bytes key_frame_unit_b = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88, 0x84};

// What a finished recording announced.
struct Reports {
    struct Toast {
        std::string title, text, attribution;
        bool silent;
    };
    std::vector<Toast> toasts;
    std::vector<torvi::appstate::TransferRecord> rows;
    std::vector<std::pair<int, std::string>> activity;

    rec::Services services() {
        rec::Services r;
        r.toast = [this](const std::string& t, const std::string& x, const std::string& a, bool s) {
            toasts.push_back({t, x, a, s});
        };
        r.history = [this](torvi::appstate::TransferRecord row) { rows.push_back(std::move(row)); };
        r.activity = [this](std::uint8_t k, std::string text) { activity.emplace_back(k, std::move(text)); };
        r.size_text = torvi::i18n::format_size_mib;
        return r;
    }
};

struct Env {
    const char* name;
    std::optional<std::string> old;
    Env(const char* n, const std::string& v) : name(n) {
        if (const char* o = std::getenv(n)) old = o;
        setenv(n, v.c_str(), 1);
    }
    ~Env() {
        if (old) setenv(name, old->c_str(), 1);
        else unsetenv(name);
    }
};

struct Recording : ::testing::Test {
    test::TempHome home;
    Env videos{"XDG_VIDEOS_DIR", (home.root() / "Vids").string()};
    rec::RecordingStatus slot;
    Reports got;
    void SetUp() override {
        i18n::init_language("pt");
        fs::create_directories(home.root() / "Vids");
    }
    void TearDown() override { i18n::init_language("pt"); }
};

// The line as the window shows it, in the language in force.
std::string status_text(rec::RecordingStatus& s) {
    std::lock_guard lock(s.mu);
    return i18n::tr_formatted(s.text);
}

}  // namespace

TEST_F(Recording, FolderIsVideosTorviOrTheTemporaryFolder) {
    EXPECT_EQ(rec::recordings_dir(), home.root() / "Vids" / "Torvi");
    EXPECT_FALSE(fs::exists(home.root() / "Vids" / "Torvi"));  // made only with the first file

    // A videos folder that does not exist yet is made.
    {
        Env missing("XDG_VIDEOS_DIR", (home.root() / "no such folder").string());
        EXPECT_EQ(rec::recordings_dir(), home.root() / "no such folder" / "Torvi");
        EXPECT_TRUE(fs::is_directory(home.root() / "no such folder"));
    }
    // One that cannot be made: the temporary folder.
    test::write_file(home.root() / "a file", "x");
    Env blocked("XDG_VIDEOS_DIR", (home.root() / "a file" / "Videos").string());
    EXPECT_EQ(rec::recordings_dir(), home.root() / "cache" / "Torvi" / "tmp" / "Torvi");
}

TEST_F(Recording, NamesCarryTheLabelAndTheLocalTime) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 31;
    t.tm_hour = 8;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(rec::base_name("Webcam", t), "Webcam 2024-01-31 08-05-09");

    const auto r = rec::start_recording(rec::mirror_label, 90);
    EXPECT_TRUE(r.base_name.starts_with("Tela do celular 20")) << r.base_name;
    EXPECT_EQ(r.base_name.size(), std::string("Tela do celular 2024-01-31 08-05-09").size());
    EXPECT_EQ(r.rotation, 90);
    EXPECT_EQ(r.dir, home.root() / "Vids" / "Torvi");
    EXPECT_FALSE(r.writer);

    i18n::init_language("en");
    EXPECT_TRUE(rec::start_recording(rec::mirror_label, 0).base_name.starts_with("Phone screen 20"));
}

TEST_F(Recording, LiveLine) {
    auto r = rec::start_recording(rec::webcam_label, 0);
    rec::update_recording_status(slot, &r, got.services(), r.start);
    EXPECT_TRUE(slot.recording);
    EXPECT_EQ(status_text(slot), "Gravando · aguardando a imagem…");

    mp4::write_access_unit(r, key_frame_unit, 640, 480, r.start);
    ASSERT_TRUE(r.writer);
    rec::update_recording_status(slot, &r, got.services(), r.start + 5s);
    EXPECT_EQ(status_text(slot), "Gravando · 00:05 · 23 B");  // 16-byte mdat header, 4 + 3 bytes of IDR
    r.bytes_before = 3 * 1024 * 1024;
    rec::update_recording_status(slot, &r, got.services(), r.start + 61min);
    EXPECT_EQ(status_text(slot), "Gravando · 61:00 · 3,0 MB");

    r.error = "No space left on device";
    rec::update_recording_status(slot, &r, got.services(), r.start);
    EXPECT_EQ(status_text(slot), "Erro na gravação: No space left on device");

    rec::update_recording_status(slot, nullptr, got.services());
    EXPECT_FALSE(slot.recording);
    EXPECT_EQ(status_text(slot), "Erro na gravação: No space left on device");  // the text stays
    mp4::finish(r);
}

TEST_F(Recording, FinishedWithOneFile) {
    auto r = rec::start_recording(rec::webcam_label, 0);
    mp4::write_access_unit(r, key_frame_unit, 640, 480);
    rec::update_recording_status(slot, &r, got.services());
    rec::finish_recording(slot, std::move(r), rec::webcam_label, got.services());

    ASSERT_EQ(got.rows.size(), 1u);
    const auto& row = got.rows[0];
    const fs::path file = *row.path;
    EXPECT_EQ(file.parent_path(), home.root() / "Vids" / "Torvi");
    EXPECT_TRUE(row.name.starts_with("Webcam 20") && row.name.ends_with(".mp4")) << row.name;
    EXPECT_EQ(row.size, fs::file_size(file));
    EXPECT_EQ(row.status, "Gravação");
    EXPECT_EQ(row.time.size(), 5u);
    EXPECT_TRUE(row.incoming);
    EXPECT_TRUE(row.ok);

    ASSERT_EQ(got.toasts.size(), 1u);
    EXPECT_EQ(got.toasts[0].title, "Webcam gravada");
    EXPECT_EQ(got.toasts[0].text, row.name);
    EXPECT_EQ(got.toasts[0].attribution, "Vídeos/Torvi");
    EXPECT_TRUE(got.toasts[0].silent);

    const std::string result = "Webcam gravada: " + row.name;
    EXPECT_EQ(got.activity, (std::vector<std::pair<int, std::string>>{{1, result}}));
    EXPECT_FALSE(slot.recording);
    EXPECT_EQ(status_text(slot), result);
}

TEST_F(Recording, FinishedWithThreeParts) {
    auto r = rec::start_recording(rec::webcam_label, 0);
    for (const Bytes* au : {&key_frame_unit, &key_frame_unit_b, &key_frame_unit}) mp4::write_access_unit(r, *au, 640, 480);
    rec::finish_recording(slot, std::move(r), rec::webcam_label, got.services());

    ASSERT_EQ(got.rows.size(), 3u);
    EXPECT_TRUE(got.rows[1].name.ends_with(" (parte 2).mp4"));
    EXPECT_TRUE(got.rows[2].name.ends_with(" (parte 3).mp4"));
    ASSERT_EQ(got.toasts.size(), 1u);
    EXPECT_EQ(got.toasts[0].text, got.rows[0].name + " e mais 2");
    EXPECT_EQ(status_text(slot), "Webcam gravada: " + got.rows[0].name + " e mais 2");
}

TEST_F(Recording, FinishedBeforeAnyKeyFrame) {
    auto r = rec::start_recording(rec::mirror_label, 0);
    mp4::write_access_unit(r, Bytes{0, 0, 1, 0x41, 0x9A}, 640, 480);
    rec::finish_recording(slot, std::move(r), rec::mirror_label, got.services());
    EXPECT_TRUE(got.toasts.empty());
    EXPECT_TRUE(got.rows.empty());
    EXPECT_EQ(status_text(slot), "Tela do celular: nada gravado (nenhuma imagem chegou)");
    EXPECT_EQ(got.activity.size(), 1u);
    EXPECT_FALSE(fs::exists(home.root() / "Vids" / "Torvi"));
}

TEST_F(Recording, FinishedWithErrors) {
    // No file could be made.
    auto r = rec::start_recording(rec::webcam_label, 0);
    r.dir = home.root() / "Vids" / "x.mp4" / "Torvi";
    test::write_file(home.root() / "Vids" / "x.mp4", "");
    mp4::write_access_unit(r, key_frame_unit, 640, 480);
    const std::string err = r.error.value_or("");
    ASSERT_FALSE(err.empty());
    rec::finish_recording(slot, std::move(r), rec::webcam_label, got.services());
    EXPECT_TRUE(got.toasts.empty());
    EXPECT_EQ(status_text(slot), "Webcam: gravação falhou (" + err + ")");

    // A first part saved, the second could not be opened.
    auto s = rec::start_recording(rec::webcam_label, 0);
    mp4::write_access_unit(s, key_frame_unit, 640, 480);
    s.dir = home.root() / "Vids" / "x.mp4" / "Torvi";
    mp4::write_access_unit(s, key_frame_unit_b, 640, 480);
    rec::finish_recording(slot, std::move(s), rec::webcam_label, got.services());
    EXPECT_EQ(got.toasts.size(), 1u);
    EXPECT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(status_text(slot), "Webcam: salvo com erro no fim (" + err + ")");
}

TEST_F(Recording, TranslatedTexts) {
    i18n::init_language("en");
    auto r = rec::start_recording(rec::mirror_label, 0);
    rec::finish_recording(slot, std::move(r), rec::mirror_label, got.services());
    EXPECT_EQ(status_text(slot), "Phone screen: nothing recorded (no picture arrived)");
}

// The stop of the process asks each source to finish and waits for the files,
// but not for a source that never answers.
TEST_F(Recording, FinishAllWaitsForTheSourcesFilesOnly) {
    EXPECT_TRUE(rec::finish_all(0ms));  // nothing open: no wait

    struct Source {
        std::mutex mu;
        std::optional<rec::Recording> r;
        std::thread thread;
        bool answers = true;
    };
    // Outlives the asks registered with it.
    static Source source;
    rec::on_finish_request([] {
        std::lock_guard lk(source.mu);
        if (!source.answers) return;
        source.thread = std::thread([] {
            std::lock_guard inner(source.mu);
            rec::RecordingStatus slot;
            rec::finish_recording(slot, std::move(*source.r), rec::webcam_label, {});
            source.r.reset();
        });
    });

    source.answers = false;
    source.r = rec::start_recording(rec::webcam_label, 0);
    mp4::write_access_unit(*source.r, key_frame_unit, 640, 480);
    EXPECT_FALSE(rec::finish_all(50ms));

    source.answers = true;
    ASSERT_TRUE(rec::finish_all(60s));
    source.thread.join();
    const auto files = fs::directory_iterator(home.root() / "Vids" / "Torvi");
    EXPECT_NE(files, fs::directory_iterator());
    EXPECT_TRUE(rec::finish_all(0ms));
}

// The next start indexes what an earlier run left open, and sets aside what
// it cannot index, each with a line in the feed; a file no picture reached
// goes with its journal, said in the log only.
TEST_F(Recording, UnfinishedFilesOfAnEarlierRunAreRepairedOnce) {
    auto cut = rec::start_recording(rec::webcam_label, 0);
    for (int i = 0; i < 3; ++i)
        mp4::write_access_unit(cut, key_frame_unit, 640, 480, mp4::Clock::now() + std::chrono::seconds(2 * i));
    cut.writer.reset();  // the process ended here
    auto empty = rec::start_recording(rec::mirror_label, 0);
    mp4::write_access_unit(empty, key_frame_unit, 640, 480);
    const fs::path empty_file = empty.writer->path;
    empty.writer.reset();
    auto foreign = rec::start_recording(rec::mirror_label, 0);
    foreign.base_name += " b";
    mp4::write_access_unit(foreign, key_frame_unit, 640, 480);
    const fs::path foreign_file = foreign.writer->path;
    foreign.writer.reset();
    test::write_file(foreign_file, "since written over by another program");
    // Not journals: left alone and unsaid.
    ASSERT_EQ(::mkfifo((rec::journals_dir() / "fifo.mp4.journal").c_str(), 0600), 0);
    fs::create_directories(rec::journals_dir() / "folder.mp4.journal");

    rec::repair_unfinished(got.services());
    ASSERT_EQ(got.activity.size(), 2u);
    std::ranges::sort(got.activity);
    EXPECT_EQ(got.activity[0].first, torvi::appstate::kind::file);
    EXPECT_TRUE(got.activity[0].second.starts_with("Gravação interrompida recuperada: Webcam ")) << got.activity[0].second;
    EXPECT_EQ(got.activity[1].first, torvi::appstate::kind::failure);
    EXPECT_TRUE(got.activity[1].second.starts_with("Gravação interrompida não pôde ser recuperada: Tela do celular "))
        << got.activity[1].second;
    EXPECT_TRUE(got.activity[1].second.ends_with(" b.mp4")) << got.activity[1].second;
    EXPECT_FALSE(fs::exists(empty_file));
    EXPECT_TRUE(fs::exists(foreign_file));
    EXPECT_TRUE(std::ranges::any_of(torvi::log::recent_lines(), [&](const std::string& l) {
        return l.ends_with("[REC] gravação interrompida sem imagem, removida: " + empty_file.string());
    }));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(rec::journals_dir())) left.push_back(e.path().extension().string());
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{".failed", ".journal", ".journal"}));

    got.activity.clear();
    rec::repair_unfinished(got.services());
    EXPECT_TRUE(got.activity.empty());
}
