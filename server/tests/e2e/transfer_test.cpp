// Files both ways between the real server and a linked phone.
#include "linked_phone.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t offer_kind = 2, accept_kind = 3, refuse_kind = 4, bench_chunk = 5, end_kind = 6, result_kind = 7,
                        cancel_kind = 8;
constexpr std::uint64_t march_31_2330_utc = 1711927800000ULL;

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 89 + 3) & 0xFF);
    return s;
}

struct Result {
    int status = -1;
    std::string text;
};

struct Linked : torvi::e2e::LinkedPhone {
    fs::path received() const { return box.root() / "home" / "Downloads" / "Torvi"; }
    fs::path backup() const { return box.root() / "home" / "Pictures" / "Torvi Backup"; }

    std::optional<std::uint64_t> accepted(std::uint32_t id) {
        auto a = link->recv_kind(accept_kind);
        if (!a || peer::rd32(*a, 0) != id) return std::nullopt;
        return peer::rd64(*a, 4);
    }

    Result result(std::uint32_t id) {
        auto r = link->recv_kind(result_kind);
        if (!r || peer::rd32(*r, 0) != id) return {};
        std::size_t at = 5;
        return {(*r)[4], peer::take_str(*r, at).value_or("?")};
    }

    Result send_file(std::uint32_t id, std::string_view name, const std::string& data, std::uint8_t cls = 0,
                     std::uint64_t time = 1'700'000'000'000ULL) {
        link->send(offer_kind, peer::file_offer(id, data.size(), cls, time, name));
        auto off = accepted(id);
        EXPECT_TRUE(off);
        if (!off) return {};
        for (std::size_t at = *off; at < data.size(); at += 100'000)
            link->send(bench_chunk, peer::file_chunk(id, at, std::string_view(data).substr(at, 100'000)));
        link->send(end_kind, peer::file_end(id, data));
        return result(id);
    }
};

}  // namespace

TEST(TransferE2e, FilesFromThePhoneLandVerified) {
    Linked l;
    ASSERT_NO_FATAL_FAILURE(l.start());
    const std::string data = pattern(350'000);
    const Result first = l.send_file(1, "relatório.pdf", data);
    EXPECT_EQ(first.status, 0) << first.text;
    EXPECT_EQ(first.text, (l.received() / "relatório.pdf").string());
    EXPECT_EQ(torvi::e2e::read_file(l.received() / "relatório.pdf"), data);
    EXPECT_EQ(l.send_file(2, "relatório.pdf", "outro").text, (l.received() / "relatório (2).pdf").string());

    const Result b = l.send_file(3, "IMG_0001.jpg", pattern(1000), 1, march_31_2330_utc);
    EXPECT_EQ(b.text, (l.backup() / "2024-03" / "IMG_0001.jpg").string());
    l.link->send(offer_kind, peer::file_offer(4, 1000, 1, march_31_2330_utc, "IMG_0001.jpg"));
    const Result again = l.result(4);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.text, "já existe no PC");

    // A hostile name is cut down to a name inside the folder.
    const Result hostile = l.send_file(6, "../../.config/autostart/x.desktop", "[Desktop Entry]");
    EXPECT_EQ(hostile.status, 0);
    EXPECT_EQ(fs::path(hostile.text).parent_path(), l.received());
    EXPECT_FALSE(fs::exists(l.box.root() / "home" / ".config" / "autostart" / "x.desktop"));

    // A wrong digest: status 1 and nothing left behind.
    l.link->send(offer_kind, peer::file_offer(5, 3, 0, 0, "bad.bin"));
    ASSERT_TRUE(l.accepted(5));
    l.link->send(bench_chunk, peer::file_chunk(5, 0, "abc"));
    l.link->send(end_kind, peer::file_end(5, "abd"));
    EXPECT_EQ(l.result(5).status, 1);
    EXPECT_FALSE(fs::exists(l.received() / "bad.bin"));
    std::size_t partials = 0;
    for (const auto& e : fs::directory_iterator(l.box.root() / "cache" / "Torvi" / "tmp"))
        partials += e.path().extension() == ".part";
    EXPECT_EQ(partials, 0u);
}

TEST(TransferE2e, ABrokenLinkResumesWhereItStopped) {
    Linked l;
    ASSERT_NO_FATAL_FAILURE(l.start());
    const std::string data = pattern(1'000'000);
    l.link->send(offer_kind, peer::file_offer(1, data.size(), 0, 77, "video.mp4"));
    ASSERT_EQ(l.accepted(1), 0u);
    l.link->send(bench_chunk, peer::file_chunk(1, 0, std::string_view(data).substr(0, 400'000)));
    // The PC has the bytes once it answers something later in order.
    l.link->send(offer_kind, peer::file_offer(99, 1, 0, 0, "probe"));
    ASSERT_TRUE(l.accepted(99));  // abandons video.mp4, keeps its partial file
    ASSERT_NO_FATAL_FAILURE(l.relink());

    l.link->send(offer_kind, peer::file_offer(2, data.size(), 0, 77, "video.mp4"));
    ASSERT_EQ(l.accepted(2), 400'000u);
    l.link->send(bench_chunk, peer::file_chunk(2, 400'000, std::string_view(data).substr(400'000)));
    l.link->send(end_kind, peer::file_end(2, data));
    EXPECT_EQ(l.result(2).status, 0);
    EXPECT_EQ(torvi::e2e::read_file(l.received() / "video.mp4"), data);
}

TEST(TransferE2e, SendHandsFilesToThePhoneWithResume) {
    Linked l;
    ASSERT_NO_FATAL_FAILURE(l.start());
    const fs::path file = l.box.root() / "fotos" / "Praia 01.JPG";
    fs::create_directories(file.parent_path());
    const std::string data = pattern(600);
    {
        std::ofstream(file, std::ios::binary) << data;
    }
    EXPECT_EQ(l.box.run({"--send", file.string()}).exit_code, 0);
    auto o = l.link->recv_kind(offer_kind);
    ASSERT_TRUE(o) << l.box.read_log();
    const std::uint32_t id = peer::rd32(*o, 0);
    EXPECT_EQ(peer::rd64(*o, 4), 600u);
    std::size_t at = 21;
    EXPECT_EQ(peer::take_str(*o, at), "Praia 01.JPG");
    EXPECT_EQ(peer::take_str(*o, at), "image/jpeg");

    peer::Bytes acc;
    peer::le32(acc, id);
    peer::le64(acc, 300);
    l.link->send(accept_kind, acc);
    std::string got;
    for (;;) {
        auto r = l.link->recv();
        ASSERT_TRUE(r);
        if (r->first == bench_chunk) {
            EXPECT_EQ(peer::rd64(r->second, 4), 300u + got.size());
            got.append(r->second.begin() + 12, r->second.end());
            continue;
        }
        if (r->first != end_kind) continue;
        const auto d = peer::sha256(peer::bytes_of(data));
        EXPECT_TRUE(std::equal(d.begin(), d.end(), r->second.begin() + 4));
        break;
    }
    EXPECT_EQ(got, data.substr(300));
    peer::Bytes res;
    peer::le32(res, id);
    res.push_back(0);
    peer::put_str(res, "/sdcard/Download/Praia 01.JPG");
    l.link->send(result_kind, res);

    // The next file: the link drops before the answer, the file comes again with a new id.
    EXPECT_EQ(l.box.run({"--send", file.string()}).exit_code, 0);
    auto o2 = l.link->recv_kind(offer_kind);
    ASSERT_TRUE(o2);
    ASSERT_NO_FATAL_FAILURE(l.relink());
    auto o3 = l.link->recv_kind(offer_kind);
    ASSERT_TRUE(o3) << l.box.read_log();
    EXPECT_GT(peer::rd32(*o3, 0), peer::rd32(*o2, 0));
    peer::Bytes refuse;
    peer::le32(refuse, peer::rd32(*o3, 0));
    peer::put_str(refuse, "sem espaço");
    l.link->send(refuse_kind, refuse);
}

// A linked phone whose server shows its window on a private X server.
class TransferOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.up()) GTEST_SKIP() << x.why();
        l.use_display(x.name());
        ASSERT_NO_FATAL_FAILURE(l.start());
        win = x.find_main_window(60s);
        ASSERT_TRUE(win) << "no window on " << x.name();
        pings.emplace(l.udp);
    }
    torvi::e2e::XDisplay x;
    Linked l;
    std::optional<torvi::e2e::XDisplay::Rect> win;
    std::optional<torvi::e2e::Pinger> pings;
};

// A file the phone leaves unanswered is shown on the Files page with Cancel;
// the click withdraws the offer well before it would be offered again, and
// the next queued file is offered then.
TEST_F(TransferOnScreen, AnOfferWaitingForTheAcceptIsCancelledFromTheWindow) {

    const fs::path dir = l.box.root() / "out";
    fs::create_directories(dir);
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "b.txt") << "b";
    EXPECT_EQ(l.box.run({"--send", (dir / "a.txt").string(), (dir / "b.txt").string()}).exit_code, 0);
    auto o = l.link->recv_kind(offer_kind);
    ASSERT_TRUE(o) << l.box.read_log();
    const std::uint32_t id = peer::rd32(*o, 0);
    const auto offered = std::chrono::steady_clock::now();

    // The sidebar's "Arquivos"; the transfer card's Cancel ends its first row
    // in red once the window shows the waiting offer.
    x.click(win->x + 100, win->y + 74 + 46 * 2 + 21);
    const int row_y = win->y + 68 + 16 + 19, right = win->x + win->width - 22 - 16;
    std::optional<int> red;
    for (const auto until = std::chrono::steady_clock::now() + 10s; !red && std::chrono::steady_clock::now() < until;) {
        const auto pixels = x.row(row_y, right - 160, right);
        for (std::size_t i = 0; i < pixels.size() && !red; ++i)
            if (torvi::e2e::near_colour(pixels[i], 0xFF8A80, 24)) red = right - 160 + static_cast<int>(i);
        if (!red) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(red) << "no Cancel on the Files page";
    x.click(*red, row_y);

    auto c = l.link->recv_kind(cancel_kind);
    ASSERT_TRUE(c) << l.box.read_log();
    EXPECT_EQ(peer::rd32(*c, 0), id);
    EXPECT_LT(std::chrono::steady_clock::now() - offered, 25s) << "it waited for the answer time";
    auto next = l.link->recv_kind(offer_kind);
    ASSERT_TRUE(next) << l.box.read_log();
    std::size_t at = 21;
    EXPECT_EQ(peer::take_str(*next, at), "b.txt");
    EXPECT_GT(peer::rd32(*next, 0), id);
}

// A FIFO, a link or a folder where a file's partial goes (the name is fixed
// by the offer, so a resume finds it): the file still comes whole, what held
// the name is kept aside as it is, and the log and a row of the Files page
// say so.
struct TakenPartial {
    const char* name;
    fs::file_type kind;
    const char* said;  // in the log line
};
void PrintTo(const TakenPartial& t, std::ostream* os) { *os << t.name; }

class PartialTaken : public TransferOnScreen, public ::testing::WithParamInterface<TakenPartial> {};

INSTANTIATE_TEST_SUITE_P(Held, PartialTaken,
                         ::testing::Values(TakenPartial{"Fifo", fs::file_type::fifo, "um arquivo especial"},
                                           TakenPartial{"Link", fs::file_type::symlink, "um link"},
                                           TakenPartial{"Folder", fs::file_type::directory, "uma pasta"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PartialTaken, IsKeptAsideAndSaidOnTheFilesPage) {
    const fs::path temp = l.box.root() / "cache" / "Torvi" / "tmp";
    fs::create_directories(temp);
    fs::permissions(temp, fs::perms::owner_all, fs::perm_options::replace);
    // The partial of a 600-byte backup photo "foto.jpg" of 2024-03-31 23:30 UTC.
    const fs::path partial = temp / "2fcefc3056cbd701.part";
    const fs::path elsewhere = l.box.root() / "elsewhere.txt";
    std::ofstream(elsewhere) << "keep me";
    switch (GetParam().kind) {
    case fs::file_type::fifo: ASSERT_EQ(::mkfifo(partial.c_str(), 0600), 0); break;
    case fs::file_type::symlink: fs::create_symlink(elsewhere, partial); break;
    default: fs::create_directories(partial / "inside"); break;
    }
    const std::string data = pattern(600);
    const Result got = l.send_file(1, "foto.jpg", data, 1, march_31_2330_utc);
    EXPECT_EQ(got.status, 0) << got.text;
    EXPECT_EQ(torvi::e2e::read_file(l.backup() / "2024-03" / "foto.jpg"), data);
    EXPECT_EQ(fs::symlink_status(partial.string() + ".bad").type(), GetParam().kind);
    EXPECT_EQ(torvi::e2e::read_file(elsewhere), "keep me");
    EXPECT_TRUE(l.server->wait_for_log("[LINK] o nome do parcial " + partial.string() + " estava ocupado (" +
                                       GetParam().said + "); guardado como 2fcefc3056cbd701.part.bad"))
        << l.box.read_log();

    // The sidebar's "Arquivos"; the row is in the history below the cards.
    x.click(win->x + 100, win->y + 74 + 46 * 2 + 21);
    std::string words;
    const auto until = std::chrono::steady_clock::now() + 30s;
    do {
        words = x.words(win->x + 212, win->y, win->width - 212, win->height, (l.box.root() / "files.png").string());
        if (words.find("Parcial") != std::string::npos) break;
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < until);
    // The reading may lose the name's dot ("fotojpg").
    std::string letters;
    for (const char c : words)
        if (std::isalnum(static_cast<unsigned char>(c))) letters += c;
    EXPECT_NE(letters.find("fotojpg"), std::string::npos) << words;
    EXPECT_NE(words.find("Parcial"), std::string::npos) << words;
    EXPECT_NE(words.find("parte"), std::string::npos) << words;
}
