#include "link/security_store.hpp"

#include "base/log.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

namespace sec = torvi::security;
namespace fs = std::filesystem;
using torvi::protocol::Bytes;
using namespace std::chrono_literals;

namespace {

sec::PairedPhone phone(std::uint8_t n, std::string name = "Pixel") {
    sec::PairedPhone p;
    p.name = std::move(name);
    p.id.fill(n);
    p.key.fill(static_cast<std::uint8_t>(n + 100));
    p.paired_at = 1'700'000'000 + n;
    return p;
}

Bytes plain_with(std::uint8_t version, std::uint8_t count, std::size_t entries, std::size_t extra = 0) {
    sec::SecurityStore s;
    s.identity = sec::generate_key_pair();
    for (std::size_t i = 0; i < entries; ++i) s.phones.push_back(phone(static_cast<std::uint8_t>(i)));
    Bytes b = sec::encode_store(s);
    b[0] = version;
    b[33] = count;
    b.resize(b.size() + extra, 0xEE);
    return b;
}

// Root reads a file of mode 000 through its override rights; this thread
// gives them up for the guard's life so that mode 000 means unreadable.
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &head_, saved_) != 0) return;
        __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
        less[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &head_, less) == 0;
    }
    ~WithoutFileOverride() {
        if (dropped_) (void)::syscall(SYS_capset, &head_, saved_);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    __user_cap_header_struct head_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

bool readable(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

}  // namespace

TEST(SecurityStore, PlaintextIsReadOnlyWhenWhole) {
    struct Case {
        const char* what;
        Bytes plain;
        std::optional<std::size_t> phones;
    };
    const Case cases[] = {
        {"two phones", plain_with(1, 2, 2), 2},
        {"version 2", plain_with(2, 0, 0), std::nullopt},
        {"33 bytes", [] { auto b = plain_with(1, 0, 0); b.resize(33); return b; }(), std::nullopt},
        {"count 3, two entries", plain_with(1, 3, 2), std::nullopt},
        {"trailing bytes", plain_with(1, 1, 1, 9), 1},
    };
    for (const auto& c : cases) {
        const auto d = sec::decode_store(c.plain);
        ASSERT_EQ(d.has_value(), c.phones.has_value()) << c.what;
        if (d) {
            EXPECT_EQ(d->phones.size(), *c.phones) << c.what;
        }
    }
    const auto d = sec::decode_store(plain_with(1, 2, 2));
    EXPECT_EQ(d->phones[1], phone(1));
}

TEST(SecurityStore, WritesAtMost255PhonesAndCutsNamesOnACharacterBoundary) {
    sec::SecurityStore s;
    for (int i = 0; i < 300; ++i) s.phones.push_back(phone(static_cast<std::uint8_t>(i)));
    // 63 ASCII bytes then "é" (2 bytes): byte 64 falls inside the character.
    s.phones[0].name = std::string(63, 'a') + "é" + "bbbbb";
    const Bytes b = sec::encode_store(s);
    EXPECT_EQ(b[33], 255);
    const auto d = sec::decode_store(b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->phones.size(), 255u);
    EXPECT_EQ(d->phones[0].name, std::string(63, 'a'));
    EXPECT_EQ(d->phones[254].id, phone(254).id);

    // A file written by a build that cut mid-character still loads, with U+FFFD.
    Bytes old = plain_with(1, 1, 1);
    const std::size_t len_at = 34 + 56;
    const std::string cut = std::string(63, 'a') + "\xC3";
    old.resize(len_at);
    old.push_back(static_cast<std::uint8_t>(cut.size()));
    old.insert(old.end(), cut.begin(), cut.end());
    const auto od = sec::decode_store(old);
    ASSERT_TRUE(od);
    EXPECT_EQ(od->phones[0].name, std::string(63, 'a') + "\xEF\xBF\xBD");
}

TEST(SecurityStore, FileIsSealedWithTheKeyAndTheMagic) {
    const auto key = sec::random_array<32>();
    const Bytes plain = plain_with(1, 1, 1);
    Bytes blob = sec::seal_store_file(key, plain);
    ASSERT_EQ(blob.size(), 4 + 12 + plain.size() + 16);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "TPB1");
    EXPECT_EQ(sec::open_store_file(key, blob), plain);

    auto other = key;
    other[0] ^= 1;
    EXPECT_FALSE(sec::open_store_file(other, blob));
    Bytes bad_magic = blob;
    bad_magic[3] = '2';  // the magic is also the AAD
    EXPECT_FALSE(sec::open_store_file(key, bad_magic));
    blob[20] ^= 0x80;
    EXPECT_FALSE(sec::open_store_file(key, blob));
}

TEST(SecurityStore, LoadKeepsTheIdentityAndMakesTheKeyPrivate) {
    torvi::test::TempHome home;
    const fs::path dir = home.state() / "Torvi";
    auto first = sec::load_store(dir);
    ASSERT_TRUE(sec::add_phone(first, phone(7, "Moto")));
    struct stat st{};
    ASSERT_EQ(::stat((dir / "pairing.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(fs::file_size(dir / "pairing.key"), 32u);

    const auto second = sec::load_store(dir);
    EXPECT_EQ(sec::key_id(second.identity), sec::key_id(first.identity));
    ASSERT_EQ(second.phones.size(), 1u);
    EXPECT_EQ(second.phones[0].name, "Moto");

    auto third = sec::load_store(dir);
    ASSERT_TRUE(sec::forget_all(third));
    EXPECT_TRUE(sec::load_store(dir).phones.empty());
    EXPECT_EQ(sec::key_id(sec::load_store(dir).identity), sec::key_id(first.identity));
}

TEST(SecurityStore, FileThatDoesNotOpenOrDecodeIsKeptAside) {
    torvi::test::TempHome home;
    const fs::path dir = home.state() / "Torvi";
    const auto original = sec::load_store(dir);
    const std::string sealed = torvi::test::read_file(dir / "pairing.bin");

    // Another key: the file must survive for recovery.
    torvi::test::write_file(dir / "pairing.key", std::string(32, 'k'));
    auto fresh = sec::load_store(dir);
    EXPECT_NE(sec::key_id(fresh.identity), sec::key_id(original.identity));
    EXPECT_EQ(torvi::test::read_file(dir / "pairing.bin.bad"), sealed);
    bool logged = false;
    for (const auto& l : torvi::log::recent_lines()) logged |= l.find("[SEC]") != std::string::npos &&
                                                               l.find("pairing.bin.bad") != std::string::npos;
    EXPECT_TRUE(logged);

    // A key file of the wrong size is moved aside too, and a new one made.
    fs::remove(dir / "pairing.bin.bad");
    torvi::test::write_file(dir / "pairing.key", "short");
    sec::load_store(dir);
    EXPECT_TRUE(fs::exists(dir / "pairing.bin.bad"));
    EXPECT_EQ(torvi::test::read_file(dir / "pairing.key.bad"), "short");
    EXPECT_EQ(fs::file_size(dir / "pairing.key"), 32u);

    // Opens, but does not decode: kept aside the same way, with its line.
    fs::remove(dir / "pairing.bin.bad");
    const std::string key = torvi::test::read_file(dir / "pairing.key");
    sec::Key32 k{};
    std::copy(key.begin(), key.end(), k.begin());
    struct Row {
        const char* what;
        Bytes plain;
    };
    const Row rows[] = {
        {"version 2", plain_with(2, 0, 0)},
        {"count 3, two entries", plain_with(1, 3, 2)},
        {"second entry cut", [] { auto b = plain_with(1, 2, 2); b.resize(b.size() - 10); return b; }()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        torvi::log::detail::reset();
        const auto before = sec::load_store(dir);
        const Bytes blob = sec::seal_store_file(k, row.plain);
        const std::string damaged(blob.begin(), blob.end());
        torvi::test::write_file(dir / "pairing.bin", damaged);
        const auto after = sec::load_store(dir);
        EXPECT_NE(sec::key_id(after.identity), sec::key_id(before.identity));
        EXPECT_EQ(torvi::test::read_file(dir / "pairing.bin.bad"), damaged);
        bool said = false;
        for (const auto& l : torvi::log::recent_lines())
            said |= l.find("[SEC]") != std::string::npos && l.find("pairing.bin.bad") != std::string::npos;
        EXPECT_TRUE(said);
        EXPECT_EQ(sec::key_id(sec::load_store(dir).identity), sec::key_id(after.identity));
        fs::remove(dir / "pairing.bin.bad");
    }
}

// Every way a file can fail to read takes the same path: a new identity, the
// damaged file kept aside under a name that never replaces an earlier one.
TEST(SecurityStore, AnyReadFailureKeepsTheFileAsideAndNeverOverwritesAKeptOne) {
    enum class Damage { Folder, Fifo, Link, NoPermission };
    for (const std::string target : {"pairing.bin", "pairing.key"}) {
        for (const Damage damage : {Damage::Folder, Damage::Fifo, Damage::Link, Damage::NoPermission}) {
            SCOPED_TRACE(target + " damage " + std::to_string(static_cast<int>(damage)));
            const WithoutFileOverride as_user;
            torvi::test::TempHome home;
            const fs::path dir = home.state() / "Torvi";
            const auto damage_it = [&] {
                const fs::path p = dir / target;
                fs::remove(p);
                switch (damage) {
                case Damage::Folder: fs::create_directory(p); break;
                case Damage::Fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); break;
                case Damage::Link: fs::create_symlink(dir / "elsewhere", p); break;
                case Damage::NoPermission:
                    torvi::test::write_file(p, "x");
                    fs::permissions(p, fs::perms::none);
                    break;
                }
            };
            if (damage == Damage::NoPermission) {
                fs::create_directories(dir);
                const fs::path probe = dir / "probe";
                torvi::test::write_file(probe, "x");
                fs::permissions(probe, fs::perms::none);
                const bool stops_reads = !readable(probe);
                fs::remove(probe);
                if (!stops_reads) {
                    // Only where even the dropped rights cannot stop a read.
                    RecordProperty("skipped_row", target + ": mode 000 does not stop reads here");
                    continue;
                }
            }
            const auto original = sec::key_id(sec::load_store(dir).identity);
            const std::string first_sealed = torvi::test::read_file(dir / "pairing.bin");
            damage_it();
            const auto damaged = sec::load_store(dir);
            const auto fresh = sec::key_id(damaged.identity);
            EXPECT_NE(fresh, original);
            // Every pairing is gone: the window says so, naming the kept file.
            ASSERT_EQ(damaged.notices.size(), 1u);
            EXPECT_NE(damaged.notices[0].find("guardados como pairing.bin.bad"), std::string::npos) << damaged.notices[0];
            EXPECT_TRUE(fs::exists(fs::symlink_status(dir / (target + ".bad"))));
            EXPECT_FALSE(fs::exists(dir / (target + ".bad.1")));
            if (target == "pairing.key") {
                EXPECT_EQ(torvi::test::read_file(dir / "pairing.bin.bad"), first_sealed);
            }

            // A second damaged start keeps both.
            const std::string second_sealed = torvi::test::read_file(dir / "pairing.bin");
            damage_it();
            EXPECT_NE(sec::key_id(sec::load_store(dir).identity), fresh);
            EXPECT_TRUE(fs::exists(fs::symlink_status(dir / (target + ".bad"))));
            EXPECT_TRUE(fs::exists(fs::symlink_status(dir / (target + ".bad.1"))));
            if (target == "pairing.key") {
                EXPECT_EQ(torvi::test::read_file(dir / "pairing.bin.bad"), first_sealed);
                EXPECT_EQ(torvi::test::read_file(dir / "pairing.bin.bad.1"), second_sealed);
            }
            // The new identity is readable again at the next start.
            const auto third = sec::key_id(sec::load_store(dir).identity);
            EXPECT_EQ(sec::key_id(sec::load_store(dir).identity), third);
        }
    }
}

// Whatever takes the temporary file's name, the store is written: a FIFO
// or link is removed, a folder kept aside as .bad (or, with its .bad names
// taken too, passed by under another name), and nothing is written through it.
TEST(SecurityStore, ASaveIsWrittenWhateverTakesTheTemporaryName) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& tmp, const fs::path& elsewhere)> take;
        const char* kept;  // what stays aside, "" none
    };
    const Row rows[] = {
        {"a FIFO", [](const fs::path& t, const fs::path&) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); }, ""},
        {"a link", [](const fs::path& t, const fs::path& e) { fs::create_symlink(e, t); }, ""},
        {"a folder", [](const fs::path& t, const fs::path&) { fs::create_directories(t / "inside"); }, "pairing.bin.tmp.bad"},
        {"a folder whose .bad names are taken",
         [](const fs::path& t, const fs::path&) {
             fs::create_directories(t / "inside");
             // A folder holding its kept names: none of them can be made.
             fs::create_directories(t.parent_path() / "pairing.bin.tmp.bad");
             for (int n = 1; n < 1000; ++n) fs::create_directory(t.string() + ".bad." + std::to_string(n));
         },
         "pairing.bin.tmp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        torvi::test::TempHome home;
        const fs::path dir = home.state() / "Torvi";
        auto store = sec::load_store(dir);
        const fs::path elsewhere = home.root() / "elsewhere";
        torvi::test::write_file(elsewhere, "untouched");
        row.take(dir / "pairing.bin.tmp", elsewhere);
        ASSERT_TRUE(sec::add_phone(store, phone(3, "Moto")));
        const auto again = sec::load_store(dir);
        ASSERT_EQ(again.phones.size(), 1u);
        EXPECT_EQ(again.phones[0].name, "Moto");
        EXPECT_EQ(torvi::test::read_file(elsewhere), "untouched");
        if (*row.kept) {
            EXPECT_TRUE(fs::is_directory(dir / row.kept / "inside"));
        }
        // No temporary left behind under any name.
        for (const auto& e : fs::directory_iterator(dir)) {
            const auto name = e.path().filename().string();
            if (name.starts_with("pairing.bin.tmp") && name != row.kept) {
                EXPECT_TRUE(name.find(".bad") != std::string::npos) << name;
            }
        }
    }
}

// pairing.forget names the pairings a forget could not write yet: the next
// start leaves exactly those out (a phone paired again afterwards stays),
// and once pairing.bin is written the marker goes. One that cannot be read
// forgets every phone: a forget was asked for, and which is unknown.
TEST(SecurityStore, APendingForgetIsDoneAtTheNextStart) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& marker, const sec::PairedPhone& gone)> mark;
        std::size_t left;
    };
    const auto entry = [](const sec::PairedPhone& p) {
        Bytes b(p.id.begin(), p.id.end());
        torvi::protocol::put_u64(b, p.paired_at);
        return std::string(b.begin(), b.end());
    };
    const Row rows[] = {
        {"the forgotten pairing", [&](const fs::path& m, const sec::PairedPhone& g) { torvi::test::write_file(m, entry(g)); }, 1},
        {"the same phone paired earlier",
         [&](const fs::path& m, sec::PairedPhone g) {
             g.paired_at -= 100;
             torvi::test::write_file(m, entry(g));
         },
         2},
        {"damaged", [](const fs::path& m, const sec::PairedPhone&) { torvi::test::write_file(m, "12345"); }, 0},
        {"a folder", [](const fs::path& m, const sec::PairedPhone&) { fs::create_directories(m / "x"); }, 0},
        {"a FIFO", [](const fs::path& m, const sec::PairedPhone&) { ASSERT_EQ(::mkfifo(m.c_str(), 0600), 0); }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        torvi::test::TempHome home;
        const fs::path dir = home.state() / "Torvi";
        auto store = sec::load_store(dir);
        ASSERT_TRUE(sec::add_phone(store, phone(1, "Moto")));
        ASSERT_TRUE(sec::add_phone(store, phone(2, "Pixel")));
        row.mark(dir / "pairing.forget", phone(2, "Pixel"));
        const auto next = sec::load_store(dir);
        EXPECT_EQ(next.phones.size(), row.left);
        if (row.left == 1) {
            EXPECT_EQ(next.phones[0].name, "Moto");
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "pairing.forget")));
        EXPECT_EQ(sec::load_store(dir).phones.size(), row.left);
    }
}

// A phone paired while a forget waits for the disk: the forget's older copy
// never replaces the newer one that holds the new pairing.
TEST(SecurityStore, AnOlderCopyNeverReplacesANewerOne) {
    torvi::test::TempHome home;
    const fs::path dir = home.state() / "Torvi";
    auto shared = std::make_shared<sec::SharedStore>();
    shared->store = sec::load_store(dir);
    ASSERT_TRUE(sec::add_phone(shared->store, phone(1, "Moto")));
    const auto forget = sec::forget_all_later(shared);
    EXPECT_TRUE(shared->store.phones.empty()) << "refused from the press on";
    {
        std::lock_guard lk(shared->mu);
        shared->store.phones.push_back(phone(2, "Pixel"));
    }
    ASSERT_TRUE(sec::save_shared(*shared));
    EXPECT_TRUE(forget().saved);
    EXPECT_FALSE(fs::exists(dir / "pairing.forget"));
    const auto loaded = sec::load_store(dir);
    ASSERT_EQ(loaded.phones.size(), 1u);
    EXPECT_EQ(loaded.phones[0].name, "Pixel");
}

// A folder that takes no file at all: the forget says it is neither written
// nor marked, and the phones stay refused for the run.
TEST(SecurityStore, AForgetInAFolderThatTakesNoFileSaysItWasNotKept) {
    const WithoutFileOverride as_user;
    torvi::test::TempHome home;
    const fs::path dir = home.state() / "Torvi";
    auto shared = std::make_shared<sec::SharedStore>();
    shared->store = sec::load_store(dir);
    ASSERT_TRUE(sec::add_phone(shared->store, phone(1, "Moto")));
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path probe = dir / "probe";
    if (const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
        ::close(fd);
        fs::permissions(dir, fs::perms::owner_all);
        GTEST_SKIP() << "a read-only folder takes files here";
    }
    const auto r = sec::forget_all_later(shared)();
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_FALSE(r.saved);
    EXPECT_FALSE(r.marked);
    EXPECT_TRUE(shared->store.phones.empty());
    EXPECT_EQ(sec::load_store(dir).phones.size(), 1u) << "pairing.bin as it was";
}

namespace {
torvi::platform::SockAddr at(std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port = 40000) {
    return torvi::platform::SockAddr::v4(10, b, c, d, port);
}
}  // namespace

TEST(SecurityStore, TokensExpireAfter60sAndAreUsedOnce) {
    sec::SecurityStore s;
    const auto t0 = sec::StoreClock::time_point{} + 1000s;
    const auto young = sec::issue_token(s, at(0, 0, 2), t0);
    const auto old = sec::issue_token(s, at(0, 0, 2), t0 - 100ms);
    sec::issue_token(s, at(0, 0, 2), t0 + 59900ms);
    EXPECT_TRUE(sec::token_pending(s, young, t0 + 59900ms));
    EXPECT_FALSE(sec::token_pending(s, old, t0 + 59900ms));  // 60.0 s old

    EXPECT_TRUE(sec::take_token(s, young, t0 + 1s));
    EXPECT_FALSE(sec::take_token(s, young, t0 + 1s));
}

// A flood from one source, even from other ports of the phone's own
// address, only ever pushes out that source's tokens.
TEST(SecurityStore, TokenRoomIsPerAddressAndPort) {
    const auto t0 = sec::StoreClock::time_point{} + 1000s;
    sec::SecurityStore s;
    const auto phone = sec::issue_token(s, at(0, 0, 2), t0);
    std::vector<sec::Id16> flood;
    for (int i = 0; i < 1000; ++i) flood.push_back(sec::issue_token(s, at(0, 0, 66), t0 + std::chrono::milliseconds(i)));
    for (std::uint16_t port = 1; port <= 2000; ++port) sec::issue_token(s, at(0, 0, 2, port), t0 + 1s);
    EXPECT_TRUE(sec::token_pending(s, phone, t0 + 2s));
    // The flooder keeps its newest 64.
    EXPECT_EQ(s.pending_tokens.held_by(at(0, 0, 66)), sec::max_tokens_per_source);
    EXPECT_EQ(s.pending_tokens.size(), 1u + sec::max_tokens_per_source + 2000);
    EXPECT_TRUE(sec::token_pending(s, flood.back(), t0 + 2s));
    EXPECT_FALSE(sec::token_pending(s, flood[1000 - sec::max_tokens_per_source - 1], t0 + 2s));
}

// Past the total cap: the source holding the most gives way, then the
// oldest token, whatever the addresses; a source that started a session
// gives way last.
TEST(SecurityStore, FullTableEvictsByHoldingsAndAgeNeverByAddress) {
    const auto t0 = sec::StoreClock::time_point{} + 1000s;
    const auto fill = [&](sec::SecurityStore& s, std::size_t n, std::uint8_t net, std::chrono::milliseconds when) {
        for (std::size_t i = 0; i < n; ++i)
            sec::issue_token(s, at(net, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)), t0 + when);
    };

    // Sources of one token each: the oldest goes first, not the lowest address.
    sec::SecurityStore ones;
    const auto first_address = sec::issue_token(ones, at(0, 0, 1), t0 + 5ms);
    fill(ones, sec::max_pending_tokens - 1, 200, 0ms);
    fill(ones, 100, 201, 10ms);
    EXPECT_EQ(ones.pending_tokens.size(), sec::max_pending_tokens);
    EXPECT_TRUE(sec::token_pending(ones, first_address, t0 + 10ms));
    EXPECT_EQ(ones.pending_tokens.held_by(at(200, 0, 0)), 0u);

    // The one holding the most loses its oldest, even against older tokens.
    sec::SecurityStore most;
    fill(most, sec::max_pending_tokens - sec::max_tokens_per_source, 200, 0ms);
    for (std::size_t i = 0; i < sec::max_tokens_per_source; ++i) sec::issue_token(most, at(0, 0, 9), t0 + 5ms);
    fill(most, 10, 201, 10ms);
    EXPECT_EQ(most.pending_tokens.held_by(at(0, 0, 9)), sec::max_tokens_per_source - 10);
    EXPECT_EQ(most.pending_tokens.held_by(at(200, 0, 0)), 1u);

    // A source that started a session keeps its token though it is the oldest.
    sec::SecurityStore fav;
    const auto phone = sec::issue_token(fav, at(0, 0, 2), t0);
    const auto quiet = sec::issue_token(fav, at(0, 0, 3), t0);
    fav.pending_tokens.favour(at(0, 0, 2), t0);
    fill(fav, 2 * sec::max_pending_tokens, 200, 1ms);
    EXPECT_TRUE(sec::token_pending(fav, phone, t0 + 1ms));
    EXPECT_FALSE(sec::token_pending(fav, quiet, t0 + 1ms));
    EXPECT_EQ(fav.pending_tokens.size(), sec::max_pending_tokens);
}
