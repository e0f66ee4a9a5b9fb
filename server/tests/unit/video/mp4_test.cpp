#include "video/mp4.hpp"

#include "base/log.hpp"
#include "support/h264_stream.hpp"
#include "support/temp_home.hpp"
#include "video/rec.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
namespace mp4 = torvi::mp4;
namespace rec = torvi::rec;
namespace test = torvi::test;
using mp4::Bytes;
using namespace std::chrono_literals;

namespace {

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint64_t be64(const Bytes& b, std::size_t at) { return (std::uint64_t{be32(b, at)} << 32) | be32(b, at + 4); }

Bytes read_bytes(const fs::path& p) {
    const std::string s = test::read_file(p);
    return Bytes(s.begin(), s.end());
}

struct Box {
    std::size_t at = 0, size = 0;  // whole box, header included
    std::size_t body() const { return at + 8; }
};

// The box at a path of types ("moov/trak/tkhd"); sample entries are entered
// past their fixed fields.
std::optional<Box> find_box(const Bytes& f, std::string_view path, std::size_t from = 0, std::size_t to = 0) {
    if (to == 0) to = f.size();
    const std::string_view want = path.substr(0, path.find('/'));
    for (std::size_t at = from; at + 8 <= to;) {
        std::uint64_t size = be32(f, at);
        if (size == 1) size = be64(f, at + 8);
        if (size < 8 || at + size > to) return std::nullopt;
        if (std::string_view(reinterpret_cast<const char*>(&f[at + 4]), 4) == want) {
            Box b{at, static_cast<std::size_t>(size)};
            if (path.size() == want.size()) return b;
            std::size_t inner = b.body();
            if (want == "stsd") inner += 8;   // version, flags, entry count
            if (want == "avc1") inner += 78;  // the visual sample entry's fields
            if (want == "dref") inner += 8;
            return find_box(f, path.substr(want.size() + 1), inner, at + size);
        }
        at += size;
    }
    return std::nullopt;
}

Bytes nal_au(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes sps_a = {0x67, 0x42, 0xC0, 0x1F, 0xAA, 0xBB};
const Bytes sps_b = {0x67, 0x64, 0x00, 0x28, 0xCC};
const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes idr = {0x65, 0x88, 0x84, 0x00, 0x21};
const Bytes slice = {0x41, 0x9A, 0x02};

Bytes key_unit(const Bytes& sps) {
    return nal_au({{0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps, {0, 0, 1}, idr});
}
Bytes p_unit() { return nal_au({{0, 0, 0, 1}, slice}); }

struct Fixture : ::testing::Test {
    test::TempHome home;
    rec::Recording r;
    mp4::Clock::time_point t0 = mp4::Clock::now();
    void SetUp() override {
        r.dir = home.root() / "Videos" / "Torvi";
        r.base_name = "Webcam 2024-01-31 08-05-09";
        r.start = t0;
    }
    fs::path first() const { return r.dir / "Webcam 2024-01-31 08-05-09.mp4"; }
};

using Mp4Writer = Fixture;

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

bool have_ffmpeg() { return std::system("ffprobe -version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1") == 0; }

}  // namespace

TEST(Mp4Split, NalUnits) {
    struct Case {
        Bytes in;
        std::vector<Bytes> want;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2}, {{0x67, 1}, {0x68, 2}}},
        {{9, 9, 0, 0, 1, 0x65, 0, 0, 0, 0, 0, 1, 0x41}, {{0x65}, {0x41}}},  // junk before, zeros trimmed
        {{0, 0, 1, 0, 0, 1, 0x41, 0}, {{0x41, 0}}},                     // empty unit skipped, the last untrimmed
        {{0x65, 1, 2}, {}},                                               // no start code
        {{0, 0, 1}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const auto got = mp4::split_nal_units(c.in);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Bytes(got[i].begin(), got[i].end()), c.want[i]);
    }
}

TEST_F(Mp4Writer, KeyFrameBecomesOneSampleWithParameterSetsInAvcC) {
    mp4::write_access_unit(r, p_unit(), 1280, 720, t0);  // before any key frame: not written
    EXPECT_FALSE(r.writer);
    mp4::write_access_unit(r, key_unit(sps_a), 1280, 720, t0);
    ASSERT_TRUE(r.writer);
    mp4::finish(r);
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_EQ(r.files, std::vector<fs::path>{first()});

    const Bytes f = read_bytes(first());
    // ftyp, then the mdat with a 64-bit size, then the one sample: the IDR alone.
    EXPECT_EQ(be32(f, 0), 32u);
    EXPECT_EQ(std::string(f.begin() + 4, f.begin() + 12), "ftypisom");
    EXPECT_EQ(be32(f, 32), 1u);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "mdat");
    EXPECT_EQ(be64(f, 40), 16u + 4 + idr.size());
    EXPECT_EQ(be32(f, 48), idr.size());
    EXPECT_EQ(Bytes(f.begin() + 52, f.begin() + 52 + static_cast<std::ptrdiff_t>(idr.size())), idr);

    auto moov = find_box(f, "moov");
    ASSERT_TRUE(moov);
    EXPECT_EQ(be64(f, 40), f.size() - 32 - moov->size);
    EXPECT_EQ(moov->at + moov->size, f.size());

    auto avcc = find_box(f, "moov/trak/mdia/minf/stbl/stsd/avc1/avcC");
    ASSERT_TRUE(avcc);
    const std::size_t a = avcc->body();
    EXPECT_EQ(f[a], 1);
    EXPECT_EQ(f[a + 1], 0x42);
    EXPECT_EQ(f[a + 2], 0xC0);
    EXPECT_EQ(f[a + 3], 0x1F);
    EXPECT_EQ(f[a + 4], 0xFF);
    EXPECT_EQ(f[a + 5], 0xE1);
    EXPECT_EQ(Bytes(f.begin() + a + 8, f.begin() + a + 8 + 6), sps_a);
    EXPECT_EQ(f[a + 14], 1);
    EXPECT_EQ(Bytes(f.begin() + a + 17, f.begin() + a + 21), pps);

    // One sample of duration 3000 everywhere; stss lists it; co64 points at 48.
    for (auto [path, off] : {std::pair{"moov/mvhd", 32u}, {"moov/trak/tkhd", 36u}, {"moov/trak/mdia/mdhd", 32u}}) {
        auto b = find_box(f, path);
        ASSERT_TRUE(b) << path;
        EXPECT_EQ(be64(f, b->at + off), 3000u) << path;
    }
    auto stss = find_box(f, "moov/trak/mdia/minf/stbl/stss");
    ASSERT_TRUE(stss);
    EXPECT_EQ(be32(f, stss->body() + 4), 1u);
    EXPECT_EQ(be32(f, stss->body() + 8), 1u);
    auto co64 = find_box(f, "moov/trak/mdia/minf/stbl/co64");
    ASSERT_TRUE(co64);
    EXPECT_EQ(be64(f, co64->body() + 8), 48u);
    EXPECT_TRUE(find_box(f, "moov/trak/mdia/minf/dinf/dref/url "));
}

TEST_F(Mp4Writer, DurationsFromTheGapsBetweenSamples) {
    const std::pair<mp4::Clock::duration, std::uint32_t> gaps[] = {
        {33ms, 2970}, {10s, 450000}, {5us, 1}, {-1ms, 1}, {12us, 1}, {1ms, 90}};
    auto t = t0;
    mp4::write_access_unit(r, key_unit(sps_a), 640, 480, t);
    for (const auto& [gap, _] : gaps) mp4::write_access_unit(r, p_unit(), 640, 480, t += gap);
    ASSERT_TRUE(r.writer);
    ASSERT_EQ(r.writer->samples.size(), std::size(gaps) + 1);
    for (std::size_t i = 0; i < std::size(gaps); ++i) EXPECT_EQ(r.writer->samples[i].duration, gaps[i].second) << i;
    mp4::finish(r);
    const Bytes f = read_bytes(first());
    // stts runs: 2970, 450000, 1 ×3, 90 ×2 (the last repeats the one before).
    auto stts = find_box(f, "moov/trak/mdia/minf/stbl/stts");
    ASSERT_TRUE(stts);
    const std::size_t b = stts->body() + 4;
    EXPECT_EQ(be32(f, b), 4u);
    const std::uint32_t runs[][2] = {{1, 2970}, {1, 450000}, {3, 1}, {2, 90}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(be32(f, b + 4 + i * 8), runs[i][0]);
        EXPECT_EQ(be32(f, b + 8 + i * 8), runs[i][1]);
    }
    auto mvhd = find_box(f, "moov/mvhd");
    EXPECT_EQ(be64(f, mvhd->at + 32), 2970u + 450000 + 3 + 180);
}

TEST_F(Mp4Writer, RotationMatrix) {
    struct Case {
        int rotation;
        std::uint32_t m[9];
    };
    const Case cases[] = {
        {90, {0, 0x00010000, 0, 0xFFFF0000, 0, 0, 0x02D00000, 0, 0x40000000}},
        {180, {0xFFFF0000, 0, 0, 0, 0xFFFF0000, 0, 0x05000000, 0x02D00000, 0x40000000}},
        {270, {0, 0xFFFF0000, 0, 0x00010000, 0, 0, 0, 0x05000000, 0x40000000}},
        {0, {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000}},
        {450, {0, 0x00010000, 0, 0xFFFF0000, 0, 0, 0x02D00000, 0, 0x40000000}},
    };
    for (const auto& c : cases) {
        mp4::Mp4Writer w;
        w.width = 1280;
        w.height = 720;
        w.rotation = c.rotation;
        w.sps = sps_a;
        w.pps = pps;
        const Bytes moov = mp4::build_moov(w, 0);
        auto tkhd = find_box(moov, "moov/trak/tkhd");
        ASSERT_TRUE(tkhd);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(be32(moov, tkhd->at + 60 + 4 * i), c.m[i]) << c.rotation << " [" << i << "]";
        EXPECT_EQ(be32(moov, tkhd->at + 96), 1280u << 16);
        EXPECT_EQ(be32(moov, tkhd->at + 100), 720u << 16);
        auto avc1 = find_box(moov, "moov/trak/mdia/minf/stbl/stsd/avc1");
        ASSERT_TRUE(avc1);
        EXPECT_EQ(be32(moov, avc1->at + 32), (1280u << 16) | 720u);
    }
}

TEST_F(Mp4Writer, SpsChangeStartsTheNextPart) {
    mp4::write_access_unit(r, key_unit(sps_a), 1280, 720, t0);
    mp4::write_access_unit(r, p_unit(), 1280, 720, t0 + 33ms);
    mp4::write_access_unit(r, key_unit(sps_a), 1280, 720, t0 + 66ms);  // same SPS: same file
    EXPECT_EQ(r.part_count, 1u);
    const std::uint64_t first_mdat = r.writer->position - mp4::mdat_start;
    mp4::write_access_unit(r, p_unit(), 720, 1280, t0 + 99ms);
    mp4::write_access_unit(r, key_unit(sps_b), 720, 1280, t0 + 132ms);
    EXPECT_EQ(r.part_count, 2u);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.bytes_before, first_mdat + 4 + slice.size());
    mp4::finish(r);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[1], r.dir / "Webcam 2024-01-31 08-05-09 (parte 2).mp4");

    const Bytes f = read_bytes(r.files[1]);
    auto avcc = find_box(f, "moov/trak/mdia/minf/stbl/stsd/avc1/avcC");
    ASSERT_TRUE(avcc);
    EXPECT_EQ(Bytes(f.begin() + avcc->body() + 8, f.begin() + avcc->body() + 8 + 5), sps_b);
    auto avc1 = find_box(f, "moov/trak/mdia/minf/stbl/stsd/avc1");
    EXPECT_EQ(be32(f, avc1->at + 32), (720u << 16) | 1280u);  // the size when the part was opened
    const Bytes g = read_bytes(r.files[0]);
    EXPECT_EQ(be32(g, find_box(g, "moov/trak/mdia/minf/stbl/stsz")->body() + 8), 4u);
}

TEST_F(Mp4Writer, ExistingNamesAreNotOverwritten) {
    fs::create_directories(r.dir);
    test::write_file(first(), "keep");
    mp4::write_access_unit(r, key_unit(sps_a), 64, 64, t0);
    mp4::finish(r);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], r.dir / "Webcam 2024-01-31 08-05-09 (2).mp4");
    EXPECT_EQ(test::read_file(first()), "keep");
}

TEST_F(Mp4Writer, FolderFailureIsTheRecordingsError) {
    test::write_file(home.root() / "Videos", "a file where the folder should be");
    mp4::write_access_unit(r, key_unit(sps_a), 64, 64, t0);
    ASSERT_TRUE(r.error);
    EXPECT_FALSE(r.writer);
    const std::string err = *r.error;
    mp4::write_access_unit(r, key_unit(sps_a), 64, 64, t0);
    EXPECT_EQ(*r.error, err);
    EXPECT_EQ(r.part_count, 1u);
}

TEST_F(Mp4Writer, IgnoresPicturesWithoutASize) {
    mp4::write_access_unit(r, key_unit(sps_a), 0, 720, t0);
    mp4::write_access_unit(r, key_unit(sps_a), 1280, 0, t0);
    EXPECT_FALSE(r.writer);
    EXPECT_TRUE(r.sps.empty());
}

// A recording of the encoder's stream, read back by ffprobe and ffmpeg.
TEST_F(Mp4Writer, PlayersOpenTheRecording) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed (scripts/deps.sh installs them)";
    const int keys[] = {10};
    const auto frames = test::encode_stream(1280, 720, 20, keys);
    ASSERT_EQ(frames.size(), 20u);
    r.rotation = 90;
    auto t = t0;
    for (const auto& fr : frames) mp4::write_access_unit(r, fr.au, 1280, 720, t += 33ms);
    mp4::finish(r);
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_EQ(r.files.size(), 1u);
    const std::string file = "'" + r.files[0].string() + "'";

    const std::string probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,width,height,nb_frames,nb_read_frames,time_base,duration_ts:"
                                  "stream_side_data=rotation -of default=noprint_wrappers=1 " + file + " 2>&1");
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=1280"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=720"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_frames=20"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=20"), std::string::npos) << probe;
    EXPECT_NE(probe.find("time_base=1/90000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration_ts=59400"), std::string::npos) << probe;  // 20 × 2970
    EXPECT_NE(probe.find("rotation=-90"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("rror"), std::string::npos) << probe;

    const std::string decoded = run("ffmpeg -v error -i " + file + " -f framemd5 - 2>&1");
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = decoded.find('\n', at)) != std::string::npos; ++at)
        if (at + 1 < decoded.size() && decoded[at + 1] == '0') ++lines;
    EXPECT_EQ(lines, 20u) << decoded;
}

namespace {

// The journals a recording's files left in `dir`.
std::vector<fs::path> journals_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    return out;
}

}  // namespace

// A file the process never finished, as a crash leaves it: what reached the
// disk, an unflushed tail lost and half a sample cut off.
TEST_F(Mp4Writer, AnUnfinishedFileIsIndexedFromItsJournal) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed (scripts/deps.sh installs them)";
    const int keys[] = {15};
    const auto frames = test::encode_stream(320, 240, 30, keys);
    r.journal_dir = home.state() / "journals";
    // 100 ms apart: 2 s after the first, the 21st frame takes the 21 to the disk.
    auto t = t0;
    for (const auto& fr : frames) mp4::write_access_unit(r, fr.au, 320, 240, t += 100ms);
    ASSERT_FALSE(r.error) << *r.error;
    const auto journals = journals_in(r.journal_dir);
    ASSERT_EQ(journals.size(), 1u);
    r.writer.reset();
    const auto on_disk = fs::file_size(first());
    {
        std::FILE* f = std::fopen(first().c_str(), "ab");
        std::fwrite("\0\0\0\x40\x41", 1, 5, f);  // a sample begun and never ended
        std::fclose(f);
    }

    auto fixed = mp4::repair(journals[0]);
    ASSERT_TRUE(fixed) << fixed.error();
    EXPECT_EQ(fixed->kind, mp4::Repaired::Kind::indexed);
    EXPECT_EQ(fixed->file, first());
    EXPECT_FALSE(fs::exists(journals[0]));
    const Bytes f = read_bytes(first());
    const auto moov = find_box(f, "moov");
    ASSERT_TRUE(moov);
    EXPECT_EQ(moov->at, on_disk);
    EXPECT_EQ(be64(f, 40), on_disk - 32);

    const std::string file = "'" + first().string() + "'";
    const std::string probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames,duration_ts -of default=noprint_wrappers=1 " + file + " 2>&1");
    // Each 100 ms (9000) long, the last as long as the one before.
    EXPECT_NE(probe.find("nb_read_frames=21"), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration_ts=189000"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("rror"), std::string::npos) << probe;
}

// Whatever holds the journal's name (a FIFO, a link, a folder, a journal an
// earlier run left for repair) is left as it was and the journal takes a name
// of its own, so a crash is still repaired; a recording that can have no
// journal is not started, and says why on its line and in the log.
TEST_F(Mp4Writer, TheJournalTakesANameOfItsOwnOrTheRecordingDoesNotStart) {
    enum class Held { Fifo, Link, Folder, EarlierJournal, FolderIsAFile };
    struct Case {
        const char* name;
        Held held;
        bool records;
    };
    const Case cases[] = {
        {"a FIFO", Held::Fifo, true},
        {"a link", Held::Link, true},
        {"a folder", Held::Folder, true},
        {"an earlier run's journal", Held::EarlierJournal, true},
        {"a file where the journals' folder goes", Held::FolderIsAFile, false},
    };
    const fs::path elsewhere = home.root() / "elsewhere.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        torvi::log::detail::reset();
        r = rec::Recording{};
        r.dir = home.root() / "Videos" / c.name;
        r.base_name = "Webcam 2024-01-31 08-05-09";
        r.start = t0;
        r.journal_dir = home.state() / c.name;
        const fs::path held = r.journal_dir / "Webcam 2024-01-31 08-05-09.mp4.journal";
        fs::create_directories(r.journal_dir);
        test::write_file(elsewhere, "keep me");
        switch (c.held) {
        case Held::Fifo: ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0); break;
        case Held::Link: fs::create_symlink(elsewhere, held); break;
        case Held::Folder: fs::create_directories(held / "inside"); break;
        case Held::EarlierJournal: test::write_file(held, "TRJ1 an earlier run's"); break;
        case Held::FolderIsAFile:
            fs::remove_all(r.journal_dir);
            test::write_file(r.journal_dir, "not a folder");
            break;
        }
        const auto before = fs::symlink_status(held).type();

        mp4::write_access_unit(r, key_unit(sps_a), 64, 64, t0);
        mp4::write_access_unit(r, p_unit(), 64, 64, t0 + 3s);  // past the flush interval: both on the disk
        const fs::path file = r.dir / "Webcam 2024-01-31 08-05-09.mp4";
        if (!c.records) {
            ASSERT_TRUE(r.error);
            EXPECT_NE(r.error->find("sem diário de recuperação ("), std::string::npos) << *r.error;
            EXPECT_FALSE(r.writer);
            EXPECT_FALSE(fs::exists(file)) << "a file no crash could repair";
            const auto lines = torvi::log::recent_lines();
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                          return l.find("[REC] gravação não iniciada: " + file.string() + ": sem diário de recuperação (") !=
                                 std::string::npos;
                      }),
                      1);
            rec::update_recording_status(rec::webcam_status, &r, {});
            std::lock_guard lock(rec::webcam_status.mu);
            EXPECT_EQ(rec::webcam_status.text.rfind("Erro na gravação: sem diário de recuperação (", 0), 0u)
                << rec::webcam_status.text;
            continue;
        }
        ASSERT_FALSE(r.error) << *r.error;
        ASSERT_TRUE(r.writer);
        EXPECT_NE(r.writer->journal_path, held);
        EXPECT_EQ(r.writer->journal_path.parent_path(), r.journal_dir);
        EXPECT_EQ(fs::symlink_status(held).type(), before) << "what held the name was touched";
        EXPECT_EQ(test::read_file(elsewhere), "keep me");
        if (c.held == Held::EarlierJournal) {
            EXPECT_EQ(test::read_file(held), "TRJ1 an earlier run's");
        }
        if (c.held == Held::Folder) {
            EXPECT_TRUE(fs::is_directory(held / "inside"));
        }

        // Killed: the next start repairs it from its own journal.
        const fs::path journal = r.writer->journal_path;
        r.writer.reset();
        auto fixed = mp4::repair(journal);
        ASSERT_TRUE(fixed) << fixed.error();
        EXPECT_EQ(fixed->kind, mp4::Repaired::Kind::indexed);
        EXPECT_EQ(fixed->file, file);
        EXPECT_TRUE(find_box(read_bytes(file), "moov"));
        EXPECT_EQ(fs::symlink_status(held).type(), before);
    }
}

// What repair leaves alone: a finished file (its journal outlived it), a file
// the user deleted, a file that is not a recording.
TEST_F(Mp4Writer, RepairLeavesWhatItCannotOrNeedNotIndex) {
    struct Case {
        const char* name;
        std::function<void(rec::Recording&)> end;  // after the first picture
        bool repaired_nothing;                     // else: an error
    };
    const Case cases[] = {
        {"finished", [](rec::Recording& r) { mp4::finish(r); }, true},
        {"deleted",
         [](rec::Recording& r) {
             const auto p = r.writer->path;
             mp4::finish(r);
             fs::remove(p);
         },
         true},
        {"someone else's file",
         [](rec::Recording& r) {
             const auto p = r.writer->path;
             r.writer.reset();
             test::write_file(p, "not a video");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recording one;
        one.dir = home.root() / c.name;
        one.base_name = "Webcam";
        one.journal_dir = home.state() / c.name;
        mp4::write_access_unit(one, key_unit(sps_a), 64, 48, t0);
        const auto journals = journals_in(one.journal_dir);
        ASSERT_EQ(journals.size(), 1u);
        const std::string journal = test::read_file(journals[0]);
        const auto file = one.writer->path;
        c.end(one);
        test::write_file(journals[0], journal);
        const std::string before = fs::exists(file) ? test::read_file(file) : "gone";

        auto got = mp4::repair(journals[0]);
        if (c.repaired_nothing) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(got->kind, mp4::Repaired::Kind::none);
            EXPECT_FALSE(fs::exists(journals[0]));
        } else {
            EXPECT_FALSE(got);
        }
        EXPECT_EQ(fs::exists(file) ? test::read_file(file) : "gone", before);
    }
}

// However early the end came, what the next start finds plays, or is gone
// with its journal when no picture had reached it.
TEST_F(Mp4Writer, AnEndAtAnyInstantLeavesAFileThatPlaysOrNone) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg not installed (scripts/deps.sh installs them)";
    const int keys[] = {15};
    const auto frames = test::encode_stream(320, 240, 30, keys);
    struct Case {
        const char* name;
        int pictures;  // written 100 ms apart: the 21st takes the first 21 to the disk
        // What of the file reached the disk, given where its first sample ends; none: as written.
        std::function<std::optional<std::uint64_t>(std::uint64_t first_end)> kept;
        long playing;  // frames that play after; 0: the file is removed
    };
    const auto as_written = [](std::uint64_t) -> std::optional<std::uint64_t> { return std::nullopt; };
    const Case cases[] = {
        {"0-byte file, as an earlier version left it", 1, [](std::uint64_t) { return std::optional<std::uint64_t>(0); }, 0},
        {"header only", 1, as_written, 0},
        {"header and a journal naming samples that never came",
         21, [](std::uint64_t) { return std::optional<std::uint64_t>(mp4::samples_start + 3); }, 0},
        {"one sample", 21, [](std::uint64_t first_end) { return std::optional<std::uint64_t>(first_end); }, 1},
        {"many samples", 30, as_written, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec::Recording one;
        one.dir = home.root() / c.name;
        one.base_name = "Webcam";
        one.journal_dir = home.state() / c.name;
        auto t = t0;
        for (int i = 0; i < c.pictures; ++i)
            mp4::write_access_unit(one, frames[static_cast<std::size_t>(i)].au, 320, 240, t += 100ms);
        ASSERT_FALSE(one.error) << *one.error;
        const auto file = one.writer->path;
        const std::uint64_t first_end = mp4::samples_start + one.writer->samples.front().size;
        one.writer.reset();  // the process ended here
        // The head is on the disk from the start.
        EXPECT_GE(fs::file_size(file), mp4::samples_start);
        if (auto size = c.kept(first_end)) fs::resize_file(file, *size);
        const auto journals = journals_in(one.journal_dir);
        ASSERT_EQ(journals.size(), 1u);

        auto got = mp4::repair(journals[0]);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->file, file);
        EXPECT_FALSE(fs::exists(journals[0]));
        if (c.playing == 0) {
            EXPECT_EQ(got->kind, mp4::Repaired::Kind::removed);
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        EXPECT_EQ(got->kind, mp4::Repaired::Kind::indexed);
        const std::string probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames -of default=noprint_wrappers=1 '" + file.string() + "' 2>&1");
        EXPECT_EQ(probe, "nb_read_frames=" + std::to_string(c.playing) + "\n");
    }
}
