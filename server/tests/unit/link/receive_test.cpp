// The receiving side driven record by record, the phone's records built with
// the peer's own encoder.
#include "base/i18n.hpp"
#include "link/transfer.hpp"
#include "phone_crypto.hpp"
#include "phone_tcp.hpp"
#include "phone_wire.hpp"
#include "base/log.hpp"
#include "support/other_user.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <memory>
#include <string>

namespace fs = std::filesystem;
namespace tl = torvi::link;
namespace transfer = torvi::transfer;
namespace chan = torvi::chan;
using torvi::test::read_file;
using torvi::test::TempHome;
using torvi::test::write_file;

namespace {

constexpr std::uint64_t march_31_2330_utc = 1711927800000ULL;  // 2024-03-31T23:30:00Z

std::string pattern(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    return s;
}

struct Answer {
    std::uint8_t kind = 0;
    std::uint32_t id = 0;
    std::uint64_t offset = 0;  // FileAccept
    int status = -1;           // FileResult
    std::string text;          // FileRefuse reason, FileResult text
};

class Receiving : public ::testing::Test {
protected:
    void SetUp() override {
        torvi::i18n::init_language("pt");
        folders = {home.root() / "Downloads" / "Torvi", home.root() / "Pictures" / "Torvi Backup",
                   home.root() / "cache" / "Torvi" / "tmp"};
        auto [etx, erx] = chan::unbounded<tl::FeatureEvent>();
        events = std::move(erx);
        state = std::make_shared<tl::LinkState>(std::move(etx), folders);
        auto [tx, rx] = chan::bounded<tl::LinkMessage>(64);
        out = std::move(tx);
        answers = std::move(rx);
        side = std::make_unique<tl::ReceiveSide>(state);
    }

    void send(std::uint8_t kind, const peer::Bytes& payload) { side->handle(kind, payload, out); }

    std::optional<Answer> answer() {
        auto m = answers.try_recv();
        if (!m) return std::nullopt;
        Answer a;
        a.kind = m->kind;
        const peer::View p(m->payload);
        a.id = peer::rd32(p, 0);
        std::size_t at = 0;
        switch (m->kind) {
        case tl::filekind::accept: a.offset = peer::rd64(p, 4); break;
        case tl::filekind::refuse:
            at = 4;
            a.text = peer::take_str(p, at).value_or("?");
            break;
        case tl::filekind::result:
            a.status = p[4];
            at = 5;
            a.text = peer::take_str(p, at).value_or("?");
            break;
        default: break;
        }
        return a;
    }

    // Offer, all chunks in pieces of `piece`, end; the FileResult.
    Answer receive_whole(std::uint32_t id, std::string_view name, const std::string& data, std::uint8_t cls = 0,
                         std::uint64_t time = 1'700'000'000'000ULL, std::size_t piece = 1000) {
        send(tl::filekind::offer, peer::file_offer(id, data.size(), cls, time, name));
        auto acc = answer();
        EXPECT_TRUE(acc && acc->kind == tl::filekind::accept) << name;
        if (!acc || acc->kind != tl::filekind::accept) return acc.value_or(Answer{});
        for (std::size_t at = acc->offset; at < data.size(); at += piece)
            send(tl::filekind::chunk, peer::file_chunk(id, at, std::string_view(data).substr(at, piece)));
        send(tl::filekind::end, peer::file_end(id, data));
        auto res = answer();
        EXPECT_TRUE(res && res->kind == tl::filekind::result);
        return res.value_or(Answer{});
    }

    std::vector<tl::FeatureEvent> drain_events() {
        std::vector<tl::FeatureEvent> v;
        while (auto e = events.try_recv()) v.push_back(std::move(*e));
        return v;
    }

    std::size_t partial_files() {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folders.temp, ec))
            if (e.path().extension() == ".part") ++n;
        return n;
    }

    TempHome home;
    tl::Folders folders;
    chan::Receiver<tl::FeatureEvent> events;
    std::shared_ptr<tl::LinkState> state;
    chan::Sender<tl::LinkMessage> out;
    chan::Receiver<tl::LinkMessage> answers;
    std::unique_ptr<tl::ReceiveSide> side;
};

TEST_F(Receiving, WholeFileLandsVerifiedAndASecondOfTheSameNameGetsANumber) {
    const std::string data = pattern(5000);
    const Answer first = receive_whole(11, "foto.jpg", data);
    EXPECT_EQ(first.status, 0);
    const fs::path want = folders.received / "foto.jpg";
    EXPECT_EQ(first.text, want.string());
    EXPECT_EQ(read_file(want), data);
    EXPECT_EQ(partial_files(), 0u);
    EXPECT_EQ(tl::status_snapshot(*state).status_text, "Recebido: foto.jpg");
    // Received files are never executable.
    struct stat st {};
    ASSERT_EQ(stat(want.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    auto evs = drain_events();
    ASSERT_EQ(evs.size(), 1u);
    const auto* got = std::get_if<tl::feature::FileReceived>(&evs[0]);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->path, want);
    EXPECT_EQ(got->file_class, 0);

    const std::string other = pattern(10, 3);
    EXPECT_EQ(receive_whole(12, "foto.jpg", other).text, (folders.received / "foto (2).jpg").string());
    EXPECT_EQ(receive_whole(13, "foto.jpg", pattern(11)).text, (folders.received / "foto (3).jpg").string());
    EXPECT_EQ(read_file(want), data);
    EXPECT_EQ(read_file(folders.received / "foto (2).jpg"), other);
}

TEST_F(Receiving, ProgressReachesTheStatusLineAtTheLastChunk) {
    const std::string data = pattern(4000);
    send(tl::filekind::offer, peer::file_offer(1, data.size(), 0, 0, "v.mp4"));
    {
        // Accepted, no data yet: already the transfer, with its name and size.
        const auto accepted = tl::status_snapshot(*state);
        EXPECT_EQ(accepted.status_text, "Recebendo v.mp4…");
        EXPECT_TRUE(accepted.transfer_active);
        EXPECT_TRUE(accepted.receiving);
        EXPECT_EQ(accepted.transfer_name, "v.mp4");
        EXPECT_EQ(accepted.transfer_done, 0u);
        EXPECT_EQ(accepted.transfer_total, 4000u);
    }
    (void)answer();
    send(tl::filekind::chunk, peer::file_chunk(1, 0, data.substr(0, 1000)));
    send(tl::filekind::chunk, peer::file_chunk(1, 1000, data.substr(1000)));
    const auto s = tl::status_snapshot(*state);
    EXPECT_EQ(s.status_text, "Recebendo v.mp4 · 100%");
    EXPECT_TRUE(s.receiving);
    EXPECT_EQ(s.transfer_done, 4000u);
}

TEST_F(Receiving, BackupGoesToItsUtcMonthAndIsNotStoredTwice) {
    const std::string data = pattern(300);
    const Answer a = receive_whole(1, "IMG_1.jpg", data, 1, march_31_2330_utc);
    const fs::path want = folders.backup / "2024-03" / "IMG_1.jpg";
    EXPECT_EQ(a.text, want.string());
    EXPECT_EQ(read_file(want), data);

    // The same photo again: answered at once, nothing written.
    send(tl::filekind::offer, peer::file_offer(2, data.size(), 1, march_31_2330_utc, "IMG_1.jpg"));
    auto again = answer();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, tl::filekind::result);
    EXPECT_EQ(again->status, 0);
    EXPECT_EQ(again->text, "já existe no PC");
    EXPECT_EQ(partial_files(), 0u);

    // Same name, other length: a second file.
    EXPECT_EQ(receive_whole(3, "IMG_1.jpg", pattern(301), 1, march_31_2330_utc).text,
              (folders.backup / "2024-03" / "IMG_1 (2).jpg").string());
    EXPECT_EQ(receive_whole(4, "old.jpg", "x", 1, 0).text, (folders.backup / "1970-01" / "old.jpg").string());
}

TEST_F(Receiving, TargetFolderByClass) {
    const struct {
        std::uint8_t cls;
        fs::path want;
    } cases[] = {
        {0, folders.received},        {2, folders.received},        {3, folders.temp},
        {4, folders.temp / "Abrir"},  {5, folders.temp},            {6, folders.temp},
        {7, folders.received},        {255, folders.received},      {1, folders.backup / "2024-03"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transfer::target_folder(folders, march_31_2330_utc, c.cls), c.want) << int(c.cls);
    // Before 1970 counts back into earlier years.
    EXPECT_EQ(transfer::target_folder(folders, static_cast<std::uint64_t>(-1), 1), folders.backup / "1969-12");
    // Times no calendar holds stay within sane years.
    EXPECT_EQ(transfer::target_folder(folders, std::uint64_t{0x7FFFFFFFFFFFFFFF}, 1), folders.backup / "9999-12");
    EXPECT_EQ(transfer::target_folder(folders, std::uint64_t{0x8000000000000000}, 1), folders.backup / "1900-01");
}

TEST_F(Receiving, PhotoTextFilesGoToTheTemporaryFolderWithoutAStatusChange) {
    send(tl::filekind::offer, peer::file_offer(1, 3, 3, 0, "scan.jpg"));
    (void)answer();
    send(tl::filekind::chunk, peer::file_chunk(1, 0, "abc"));
    const std::string before = tl::status_snapshot(*state).status_text;
    send(tl::filekind::end, peer::file_end(1, "abc"));
    EXPECT_EQ(answer()->text, (folders.temp / "scan.jpg").string());
    EXPECT_EQ(tl::status_snapshot(*state).status_text, before);
    auto evs = drain_events();
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<tl::feature::PhotoText>(evs[0]));
}

TEST_F(Receiving, DigestFailuresAndShortFiles) {
    const std::string data = pattern(2000);
    const struct {
        const char* what;
        std::size_t sent;  // bytes sent before the end
        peer::Bytes end;
        int status;
        const char* text;
        std::size_t partial_left;
    } cases[] = {
        {"wrong digest", 2000, peer::file_end(1, pattern(2000, 9)), 1, "conferência SHA-256 falhou", 0},
        {"id only, all bytes there", 2000, peer::file_id(1), 1, "conferência SHA-256 falhou", 0},
        {"id only, bytes missing", 1000, peer::file_id(1), 2, "arquivo incompleto", 1},
        {"end of another transfer", 2000, peer::file_end(9, data), 2, "transferência desconhecida", 1},
    };
    std::uint64_t time = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++time;  // a partial file of its own each time
        send(tl::filekind::offer, peer::file_offer(1, data.size(), 0, time, "f.bin"));
        ASSERT_EQ(answer()->offset, 0u);
        send(tl::filekind::chunk, peer::file_chunk(1, 0, data.substr(0, c.sent)));
        const std::size_t before = partial_files();
        drain_events();
        send(tl::filekind::end, c.end);
        const auto r = answer();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->text, c.text);
        EXPECT_EQ(partial_files(), before - 1 + c.partial_left);
        EXPECT_EQ(tl::status_snapshot(*state).status_text, std::string("Falha ao receber: ") + c.text);
        auto evs = drain_events();
        ASSERT_EQ(evs.size(), 1u);
        const auto* f = std::get_if<tl::feature::TransferFailed>(&evs[0]);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, "");
        EXPECT_EQ(f->reason, c.text);
        EXPECT_TRUE(f->incoming);
    }
    EXPECT_FALSE(fs::exists(folders.received / "f.bin"));
}

TEST_F(Receiving, FailureTextIsTranslatedOnlyOnThePc) {
    torvi::i18n::init_language("en");
    send(tl::filekind::end, peer::file_id(5));
    EXPECT_EQ(answer()->text, "transferência desconhecida");
    EXPECT_EQ(torvi::i18n::tr_formatted(tl::status_snapshot(*state).status_text), "Receive failed: unknown transfer");
    torvi::i18n::init_language("pt");
}

TEST_F(Receiving, SizeCapsOfEachClassAreInclusive) {
    const struct {
        std::uint8_t cls;
        std::uint64_t cap;
    } cases[] = {{5, 41'943'040}, {6, 5'242'880}, {0, 17'179'869'184ULL}, {1, 17'179'869'184ULL}, {4, 17'179'869'184ULL}};
    std::uint32_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.cls));
        send(tl::filekind::offer, peer::file_offer(++id, c.cap, c.cls, 0, "big.bin"));
        auto a = answer();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->kind, tl::filekind::accept);
        send(tl::filekind::offer, peer::file_offer(++id, c.cap + 1, c.cls, 0, "big.bin"));
        a = answer();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->kind, tl::filekind::refuse);
        EXPECT_EQ(a->id, id);
        EXPECT_EQ(a->text, "arquivo grande demais");
    }
}

TEST_F(Receiving, BadChunksEndTheTransfer) {
    const std::string data = pattern(100);
    const struct {
        const char* what;
        std::uint32_t id;
        std::uint64_t offset;
        std::size_t length;
        const char* text;
    } cases[] = {
        {"offset ahead", 1, 10, 10, "pedaço fora de ordem"},
        {"offset behind", 1, 0, 10, "pedaço fora de ordem"},
        {"one byte past the size", 1, 20, 81, "pedaço fora de ordem"},
        {"another id", 2, 20, 10, "transferência desconhecida"},
    };
    std::uint64_t time = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        send(tl::filekind::offer, peer::file_offer(1, data.size(), 0, ++time, "c.bin"));
        (void)answer();
        send(tl::filekind::chunk, peer::file_chunk(1, 0, data.substr(0, 20)));
        send(tl::filekind::chunk, peer::file_chunk(1, 20, ""));  // empty, at the right place: fine
        ASSERT_FALSE(answer());
        drain_events();
        send(tl::filekind::chunk, peer::file_chunk(c.id, c.offset, std::string(c.length, 'z')));
        auto r = answer();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->id, c.id);
        EXPECT_EQ(r->status, 2);
        EXPECT_EQ(r->text, c.text);
        auto evs = drain_events();
        ASSERT_EQ(evs.size(), 1u);
        EXPECT_EQ(std::get<tl::feature::TransferFailed>(evs[0]).name, "c.bin");
        // The slot is empty now: the right next chunk is unknown too.
        send(tl::filekind::chunk, peer::file_chunk(1, 20, data.substr(20, 5)));
        EXPECT_EQ(answer()->text, "transferência desconhecida");
        EXPECT_TRUE(drain_events().empty());
        EXPECT_EQ(partial_files(), time);  // kept for a resume
    }
}

// A file that ends before its first byte holds nothing worth a resume: its
// empty partial goes, however it ended.
TEST_F(Receiving, AFileEndedBeforeItsFirstByteLeavesNoPartial) {
    const std::string data = pattern(100);
    const struct {
        const char* what;
        std::uint8_t kind;
        peer::Bytes record;
    } cases[] = {
        {"a chunk out of order", tl::filekind::chunk, peer::file_chunk(1, 10, data.substr(10, 10))},
        {"a chunk past the size", tl::filekind::chunk, peer::file_chunk(1, 0, data + "z")},
        {"cancelled", tl::filekind::cancel, peer::file_id(1)},
        {"ended without data", tl::filekind::end, peer::file_end(1, data)},
        {"another offer", tl::filekind::offer, peer::file_offer(2, 0, 0, 0, "empty.bin")},
        {"the session ended", 0, {}},
    };
    std::uint64_t time = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        send(tl::filekind::offer, peer::file_offer(1, data.size(), 0, ++time, "d.bin"));
        ASSERT_EQ(answer()->kind, tl::filekind::accept);
        ASSERT_EQ(partial_files(), 1u);
        if (c.kind == 0)
            side.reset();
        else
            send(c.kind, c.record);
        while (answer()) {
        }
        EXPECT_EQ(partial_files(), c.kind == tl::filekind::offer ? 1u : 0u);  // the new offer's own
        side = std::make_unique<tl::ReceiveSide>(state);
        for (const auto& e : fs::directory_iterator(folders.temp)) fs::remove(e.path());
    }
    // One that holds bytes stays for a resume.
    send(tl::filekind::offer, peer::file_offer(1, data.size(), 0, ++time, "d.bin"));
    (void)answer();
    send(tl::filekind::chunk, peer::file_chunk(1, 0, data.substr(0, 10)));
    send(tl::filekind::chunk, peer::file_chunk(1, 50, data.substr(50, 10)));
    EXPECT_EQ(answer()->text, "pedaço fora de ordem");
    EXPECT_EQ(partial_files(), 1u);
    // So does one resumed and cut before its next chunk.
    send(tl::filekind::offer, peer::file_offer(1, data.size(), 0, time, "d.bin"));
    EXPECT_EQ(answer()->offset, 10u);
    side.reset();
    EXPECT_EQ(partial_files(), 1u);
}

TEST_F(Receiving, HostileNamesStayInsideTheFolder) {
    const char* names[] = {"../../evil.sh", "..\\..\\evil.bat", "/etc/passwd", "..", "a/b/../c.txt", "CON.txt",
                           "x\x01y.txt"};
    std::uint32_t id = 1;
    for (const char* n : names) {
        SCOPED_TRACE(n);
        const Answer a = receive_whole(id++, n, "data");
        ASSERT_EQ(a.status, 0);
        const fs::path p(a.text);
        EXPECT_EQ(p.parent_path(), folders.received);
        EXPECT_EQ(p.filename().string().find('/'), std::string::npos);
        EXPECT_NE(p.filename(), "..");
        EXPECT_EQ(read_file(p), "data");
    }
    EXPECT_FALSE(fs::exists(home.root() / "evil.sh"));
}

TEST_F(Receiving, ResumeAfterABrokenSessionRehashesWhatIsHeld) {
    const std::string data = pattern(300'000);
    send(tl::filekind::offer, peer::file_offer(7, data.size(), 0, 42, "video.mp4"));
    ASSERT_EQ(answer()->offset, 0u);
    send(tl::filekind::chunk, peer::file_chunk(7, 0, data.substr(0, 123'457)));
    side.reset();  // the session ends mid-file
    EXPECT_EQ(partial_files(), 1u);

    side = std::make_unique<tl::ReceiveSide>(state);
    send(tl::filekind::offer, peer::file_offer(8, data.size(), 0, 42, "video.mp4"));
    auto a = answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, 8u);
    EXPECT_EQ(a->offset, 123'457u);
    send(tl::filekind::chunk, peer::file_chunk(8, 0, data.substr(0, 10)));
    EXPECT_EQ(answer()->text, "pedaço fora de ordem");

    send(tl::filekind::offer, peer::file_offer(9, data.size(), 0, 42, "video.mp4"));
    ASSERT_EQ(answer()->offset, 123'457u);
    send(tl::filekind::chunk, peer::file_chunk(9, 123'457, data.substr(123'457)));
    send(tl::filekind::end, peer::file_end(9, data));
    const auto r = answer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(read_file(folders.received / "video.mp4"), data);
    EXPECT_EQ(partial_files(), 0u);
}

TEST_F(Receiving, PartialFilesByOfferLength) {
    const std::string data = pattern(500);
    // A partial already holding the whole file: accepted at its size, ended without a chunk.
    send(tl::filekind::offer, peer::file_offer(1, data.size(), 0, 5, "p.bin"));
    (void)answer();
    send(tl::filekind::chunk, peer::file_chunk(1, 0, data));
    side = std::make_unique<tl::ReceiveSide>(state);
    send(tl::filekind::offer, peer::file_offer(2, data.size(), 0, 5, "p.bin"));
    ASSERT_EQ(answer()->offset, 500u);
    send(tl::filekind::end, peer::file_end(2, data));
    EXPECT_EQ(answer()->status, 0);
    EXPECT_EQ(read_file(folders.received / "p.bin"), data);

    // A partial longer than the offer is dropped and the offer starts at 0.
    send(tl::filekind::offer, peer::file_offer(3, 40, 0, 6, "q.bin"));
    (void)answer();
    const fs::path partial = folders.temp / transfer::partial_name({3, 40, 0, 6, "q.bin", ""});
    write_file(partial, pattern(60));
    send(tl::filekind::offer, peer::file_offer(4, 40, 0, 6, "q.bin"));
    EXPECT_EQ(answer()->offset, 0u);
    EXPECT_EQ(fs::file_size(partial), 0u);
}

// What holds a partial's name (a FIFO, a link, a folder) is kept aside as it
// is, never opened or followed; the file comes whole, and the log and the
// Files page (through the event) say what was kept where.
TEST_F(Receiving, PartialFilesLiveInThePrivateTemporaryFolderAndNeverThroughALink) {
    enum class Held { Fifo, Link, Folder };
    struct Case {
        const char* name;
        Held held;
        fs::file_type kind;
        const char* said;
    };
    const Case cases[] = {
        {"a FIFO", Held::Fifo, fs::file_type::fifo, "um arquivo especial"},
        {"a link", Held::Link, fs::file_type::symlink, "um link"},
        {"a folder", Held::Folder, fs::file_type::directory, "uma pasta"},
    };
    const fs::path victim = home.root() / "victim.txt";
    std::uint32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        torvi::log::detail::reset();
        (void)drain_events();
        fs::remove_all(folders.temp);
        fs::create_directories(folders.temp);
        fs::permissions(folders.temp, fs::perms::owner_all, fs::perm_options::replace);
        const std::string name = std::string("l") + std::to_string(++id) + ".txt";
        const std::string data = pattern(2500, id);
        const fs::path partial = folders.temp / transfer::partial_name({id, data.size(), 0, 0, name, ""});
        write_file(victim, "keep");
        switch (c.held) {
        case Held::Fifo: ASSERT_EQ(::mkfifo(partial.c_str(), 0600), 0); break;
        case Held::Link: fs::create_symlink(victim, partial); break;
        case Held::Folder: write_file(partial / "inside", "kept"); break;
        }

        const Answer got = receive_whole(id, name, data, 0, 0);
        EXPECT_EQ(got.status, 0) << got.text;
        EXPECT_EQ(read_file(folders.received / name), data);
        EXPECT_EQ(read_file(victim), "keep");
        const fs::path kept = partial.string() + ".bad";
        EXPECT_EQ(fs::symlink_status(kept).type(), c.kind);
        if (c.held == Held::Folder) {
            EXPECT_EQ(read_file(kept / "inside"), "kept");
        }
        const std::string line = "[LINK] o nome do parcial " + partial.string() + " estava ocupado (" + c.said +
                                 "); guardado como " + kept.filename().string();
        std::size_t lines = 0;
        for (const auto& l : torvi::log::recent_lines()) lines += l.find(line) != std::string::npos;
        EXPECT_EQ(lines, 1u) << line;
        std::size_t told = 0;
        for (const auto& e : drain_events())
            if (const auto* k = std::get_if<tl::feature::PartialKeptAside>(&e)) {
                EXPECT_EQ(k->name, name);
                EXPECT_EQ(k->kept_as, kept);
                ++told;
            }
        EXPECT_EQ(told, 1u);
    }

    fs::remove_all(folders.temp);
    send(tl::filekind::offer, peer::file_offer(++id, 10, 0, 0, "m.txt"));
    ASSERT_EQ(answer()->kind, tl::filekind::accept);
    EXPECT_EQ(fs::status(folders.temp).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A partial its user can no longer write (its mode changed, another user's)
// is no resume: kept aside with its bytes, said in the log, and the file
// starts afresh under the name.
TEST_F(Receiving, APartialThatCannotBeOpenedIsKeptAsideAndTheFileStartsAfresh) {
    const transfer::Offer offer{3, 10, 0, 0, "n.txt", ""};
    const fs::path partial = folders.temp / transfer::partial_name(offer);
    write_file(partial, "held");
    ASSERT_EQ(::chmod(partial.c_str(), 0), 0);
    const fs::path kept = partial.string() + ".bad";
    const int result = torvi::test::as_ordinary_user(home.root(), [&] {
        torvi::log::detail::reset();
        transfer::ReceiveContext ctx;
        ctx.folders = folders;
        const auto plan = transfer::plan_receive(ctx, offer);
        const auto* a = std::get_if<transfer::plan::Accept>(&plan);
        if (!a || a->offset != 0 || a->kept_aside != kept) return 1;
        for (const auto& l : torvi::log::recent_lines())
            if (l.find("[LINK] o nome do parcial " + partial.string() + " estava ocupado (um parcial que não abre: ") !=
                    std::string::npos &&
                l.ends_with("guardado como " + kept.filename().string()))
                return 0;
        return 2;
    });
    ASSERT_NE(result, -1) << "the child could not drop to an ordinary user";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(kept), "held");
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::none) << "kept as it was";
    EXPECT_EQ(fs::file_size(partial), 0u) << "a new partial";
}

TEST_F(Receiving, CancelAndNewOffersAbandonTheFileInProgress) {
    send(tl::filekind::cancel, peer::file_id(1));  // nothing in progress: nothing happens
    EXPECT_FALSE(answer());
    EXPECT_TRUE(drain_events().empty());

    send(tl::filekind::offer, peer::file_offer(1, 100, 0, 0, "a.bin"));
    (void)answer();
    send(tl::filekind::chunk, peer::file_chunk(1, 0, pattern(10)));
    send(tl::filekind::cancel, peer::file_id(999));  // any id
    EXPECT_FALSE(answer());
    EXPECT_EQ(tl::status_snapshot(*state).status_text, "Cancelado: a.bin");
    auto evs = drain_events();
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(std::get<tl::feature::TransferFailed>(evs[0]).reason, "cancelado no celular");
    EXPECT_EQ(partial_files(), 1u);

    // An offer while another file is in progress: the first is dropped without a word.
    send(tl::filekind::offer, peer::file_offer(2, 100, 0, 0, "b.bin"));
    (void)answer();
    send(tl::filekind::offer, peer::file_offer(3, 5, 0, 0, "c.bin"));
    ASSERT_EQ(answer()->id, 3u);
    EXPECT_TRUE(drain_events().empty());
    send(tl::filekind::chunk, peer::file_chunk(2, 0, "x"));
    EXPECT_EQ(answer()->text, "transferência desconhecida");
}

// The temporary folder on a 32 MiB file system of its own (a private mount
// namespace of this thread; root only).
TEST_F(Receiving, AFullDiskRefusesAtOnceFailsWithALogLineAndNeverBlocksLaterFiles) {
    fs::create_directories(folders.temp);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folders.temp.c_str(), "tmpfs", 0, "size=32m,mode=0700") != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    const auto logged = [](const std::string& needle) {
        std::size_t n = 0;
        for (const auto& l : torvi::log::recent_lines()) n += l.find(needle) != std::string::npos;
        return n;
    };
    const auto fill_with = [&](const std::string& name, std::size_t bytes, int days_old) {
        const fs::path p = folders.temp / name;
        torvi::test::write_file(p, std::string(bytes, 'p'));
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * days_old));
        return p;
    };

    // Larger than the free space less the margin: refused before a byte is written.
    const std::string data = pattern(1'000'000);
    send(tl::filekind::offer, peer::file_offer(1, 20u << 20, 0, 5, "huge.bin"));
    auto refused = answer();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, tl::filekind::refuse);
    EXPECT_TRUE(refused->text.starts_with("sem espaço no disco: ")) << refused->text;
    EXPECT_EQ(logged("[LINK] recebimento recusado: sem espaço em " + folders.temp.string()), 1u);
    EXPECT_EQ(partial_files(), 0u);

    // Room at the offer, none a moment later: the failure has its line.
    send(tl::filekind::offer, peer::file_offer(3, data.size(), 0, 5, "big.bin"));
    ASSERT_EQ(answer()->offset, 0u);
    const fs::path filler = fill_with("filler", (31u << 20) + 900'000, 0);
    std::optional<Answer> failed;
    // The disk's answer may come with a later chunk or with the end.
    for (std::size_t at = 0; at < data.size() && !failed; at += 50'000) {
        send(tl::filekind::chunk, peer::file_chunk(3, at, std::string_view(data).substr(at, 50'000)));
        failed = answer();
    }
    if (!failed) {
        send(tl::filekind::end, peer::file_end(3, data));
        failed = answer();
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 2);
    EXPECT_TRUE(failed->text.starts_with("disco: ")) << failed->text;
    EXPECT_GE(logged("[LINK] recebimento falhou em " + folders.temp.string()), 1u);
    EXPECT_FALSE(fs::exists(folders.received / "big.bin"));
    fs::remove(filler);
    for (const auto& e : fs::directory_iterator(folders.temp)) fs::remove(e.path());

    // Partials that filled the disk give way to a new file, oldest first.
    const fs::path oldest = fill_with("a.part", 10u << 20, 20);
    const fs::path newer = fill_with("b.part", 10u << 20, 2);
    const std::string small = pattern(5u << 20);
    send(tl::filekind::offer, peer::file_offer(4, small.size(), 0, 5, "small.bin"));
    auto accepted = answer();
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->kind, tl::filekind::accept) << accepted->text;
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_TRUE(fs::exists(newer));
    for (std::size_t at = 0; at < small.size(); at += 1u << 20)
        send(tl::filekind::chunk, peer::file_chunk(4, at, std::string_view(small).substr(at, 1u << 20)));
    send(tl::filekind::end, peer::file_end(4, small));
    const auto done = answer();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 0) << done->text;
    EXPECT_TRUE(fs::exists(folders.received / "small.bin"));
    umount2(folders.temp.c_str(), MNT_DETACH);
}

TEST_F(Receiving, ShortRecordsAreDropped) {
    send(tl::filekind::offer, peer::Bytes(22, 0));
    peer::Bytes no_mime = peer::file_offer(1, 1, 0, 0, "n");
    no_mime.resize(no_mime.size() - 2);
    send(tl::filekind::offer, no_mime);
    send(tl::filekind::chunk, peer::Bytes(11, 0));
    send(tl::filekind::end, peer::Bytes(3, 0));
    send(tl::filekind::cancel, peer::Bytes(3, 0));
    EXPECT_FALSE(answer());
}

// At start: empty partial files and month-old ones go; a fresh partial
// (a resume waiting for its phone) and other files stay.
TEST(PrunePartials, EmptyAndMonthOldPartialFilesGo) {
    torvi::test::TempHome home;
    const auto dir = home.root() / "tmp";
    const auto now = std::chrono::system_clock::now();
    const auto month_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 31);
    torvi::test::write_file(dir / "0000000000000001.part", "");
    torvi::test::write_file(dir / "0000000000000002.part", "half");
    std::filesystem::last_write_time(dir / "0000000000000002.part", month_ago);
    torvi::test::write_file(dir / "0000000000000003.part", "half");
    torvi::test::write_file(dir / "copia-1.png", "");
    torvi::test::write_file(dir / "old.txt", "x");
    std::filesystem::last_write_time(dir / "old.txt", month_ago);
    EXPECT_EQ(torvi::transfer::prune_partials(dir, now), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir / "0000000000000001.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "0000000000000002.part"));
    EXPECT_TRUE(std::filesystem::exists(dir / "0000000000000003.part"));
    EXPECT_TRUE(std::filesystem::exists(dir / "copia-1.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "old.txt"));
    EXPECT_EQ(torvi::transfer::prune_partials(home.root() / "missing", now), 0u);
}

TEST(PartialName, Fnv1aOfTheOfferAsSent) {
    // Partial files outlive runs: the name must not drift.
    EXPECT_EQ(transfer::partial_name({9, 600, 1, march_31_2330_utc, "foto.jpg", "image/jpeg"}), "2fcefc3056cbd701.part");
    EXPECT_EQ(transfer::partial_name({1, 0, 0, 0, "ação.txt", ""}), "a1127c65b1c179fd.part");
}

TEST(UniqueName, NumbersBeforeTheExtension) {
    TempHome home;
    const fs::path d = home.root() / "d";
    const struct {
        const char* name;
        const char* second;
    } cases[] = {
        {"foto.jpg", "foto (2).jpg"},
        {".profile", ".profile (2)"},
        {"noext", "noext (2)"},
        {"a.tar.gz", "a.tar (2).gz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transfer::unique_name(d, c.name), d / c.name);
        write_file(d / c.name, "1");
        EXPECT_EQ(transfer::unique_name(d, c.name), d / c.second);
    }
    // A dangling link still takes the name.
    fs::create_symlink(d / "nowhere", d / "l.txt");
    EXPECT_EQ(transfer::unique_name(d, "l.txt"), d / "l (2).txt");
}

TEST(FinalMove, NeverReplacesAFile) {
    TempHome home;
    const fs::path d = home.root() / "d";
    write_file(d / "a.txt", "old");
    write_file(d / "p.part", "new");
    auto moved = torvi::platform::move_no_replace(d / "p.part", d / "a.txt");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, torvi::platform::MoveError::Exists);
    EXPECT_EQ(read_file(d / "a.txt"), "old");

    auto copied = torvi::platform::copy_no_replace(d / "p.part", d / "a.txt");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind, torvi::platform::MoveError::Exists);
    EXPECT_EQ(read_file(d / "a.txt"), "old");

    auto stored = transfer::store_final(d / "p.part", d, "a.txt");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, d / "a (2).txt");
    EXPECT_EQ(read_file(d / "a.txt"), "old");
    EXPECT_EQ(read_file(*stored), "new");
    EXPECT_FALSE(fs::exists(d / "p.part"));
}

TEST(FinalMove, FilesRacingForOneNameAllSurvive) {
    // Between choosing a free name and the move another file may take it;
    // a plain rename would then replace it and lose one of the two.
    TempHome home;
    const fs::path src = home.root() / "src", dst = home.root() / "dst";
    fs::create_directories(dst);
    constexpr int threads = 8, each = 40;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < each; ++i) write_file(src / (std::to_string(t) + "-" + std::to_string(i)), std::to_string(t * 1000 + i));
    std::vector<std::thread> pool;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                if (!transfer::store_final(src / (std::to_string(t) + "-" + std::to_string(i)), dst, "x.txt"))
                    ++failures;
        });
    for (auto& th : pool) th.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<std::string> contents;
    for (const auto& e : fs::directory_iterator(dst)) contents.insert(read_file(e.path()));
    EXPECT_EQ(contents.size(), static_cast<std::size_t>(threads * each));
}

TEST(FinalMove, CopiesAcrossFileSystems) {
    TempHome home;
    const fs::path shm = "/dev/shm";
    struct stat a {}, b {};
    if (stat(shm.c_str(), &a) != 0 || stat(home.root().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path partial = shm / ("torvi-unit-" + std::to_string(getpid()) + ".part");
    write_file(partial, pattern(300'000));
    const fs::path d = home.root() / "d";
    fs::create_directories(d);
    auto stored = transfer::store_final(partial, d, "x.bin");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, d / "x.bin");
    EXPECT_EQ(read_file(*stored), pattern(300'000));
    EXPECT_FALSE(fs::exists(partial));
}

TEST(MarkZone, IsUnsupportedAndLeavesTheFileAlone) {
    TempHome home;
    const fs::path f = home.root() / "f.txt";
    write_file(f, "abc");
    EXPECT_FALSE(transfer::mark_zone(f));
    EXPECT_EQ(read_file(f), "abc");
    EXPECT_EQ(std::distance(fs::directory_iterator(home.root()), fs::directory_iterator()), 1);
}

}  // namespace
