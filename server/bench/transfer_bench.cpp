// A 512 MiB file through the real link session in both directions over
// loopback TCP, every record sealed, beside the bound one thread can reach:
// 1 / (1/GCM + 1/SHA-256), measured in the same run. The phone's side is
// played here with the same primitives.
#include "link/link.hpp"
#include "link/security.hpp"
#include "link/transfer.hpp"
#include "platform/net.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace sec = torvi::security;
namespace tl = torvi::link;
namespace transfer = torvi::transfer;
namespace plat = torvi::platform;
namespace chan = torvi::chan;
using torvi::protocol::Bytes;

namespace {

constexpr std::uint64_t file_size_total = 512ULL << 20;
constexpr std::size_t bench_chunk = transfer::chunk_size;

const sec::Key32 bench_key = [] {
    sec::Key32 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 3);
    return k;
}();

Bytes block() {
    Bytes b(bench_chunk);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    return b;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Bytes per second of sealing and of hashing 256 KiB records, one thread each in turn.
struct Bound {
    double gcm = 0, sha = 0, combined = 0;
};
Bound measure_bound() {
    const Bytes data = block();
    constexpr std::uint64_t total = 256ULL << 20;
    Bound b;
    {
        auto c = sec::new_cipher(bench_key);
        Bytes out(sec::record_size(data.size()));
        const auto t = std::chrono::steady_clock::now();
        for (std::uint64_t done = 0; done < total; done += data.size()) sec::seal_record_into(c, 5, data, out);
        b.gcm = static_cast<double>(total) / seconds_since(t);
    }
    {
        transfer::Sha256 h;
        const auto t = std::chrono::steady_clock::now();
        for (std::uint64_t done = 0; done < total; done += data.size()) h.update(data);
        benchmark::DoNotOptimize(h.finish());
        b.sha = static_cast<double>(total) / seconds_since(t);
    }
    b.combined = 1.0 / (1.0 / b.gcm + 1.0 / b.sha);
    return b;
}

long max_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Pair {
    plat::TcpStream pc, phone;
};
Pair loopback_pair() {
    auto l = plat::TcpListener::bind_any(0);
    if (!l) std::abort();
    auto phone = plat::tcp_connect("127.0.0.1", l->local_port(), std::chrono::seconds(5));
    auto pc = l->accept();
    if (!phone || !pc) std::abort();
    return {std::move(*pc), std::move(*phone)};
}

void write_frame(plat::TcpStream& s, sec::SessionCipher& c, std::uint8_t kind, torvi::protocol::ByteView data,
                 Bytes& buf) {
    buf.resize(4 + sec::record_size(data.size()));
    const auto n = static_cast<std::uint32_t>(buf.size() - 4);
    for (int i = 0; i < 4; ++i) buf[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    sec::seal_record_into(c, kind, data, std::span(buf).subspan(4));
    if (!s.write_all(buf)) std::abort();
}

// The next record opened in place inside `buf`; none at the end of the stream.
std::optional<sec::OpenedView> read_frame(plat::TcpStream& s, sec::SessionCipher& c, Bytes& buf) {
    std::uint8_t len[4];
    if (!s.read_exact(len)) return std::nullopt;
    const std::uint32_t n = len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<std::uint32_t>(len[3]) << 24);
    buf.resize(n);
    if (!s.read_exact(buf)) return std::nullopt;
    auto v = sec::open_record_in_place(c, buf);
    if (!v) std::abort();
    return *v;
}

fs::path bench_dir() {
    std::string tmpl = (fs::temp_directory_path() / "torvi-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

void report(benchmark::State& state, double seconds, const Bound& b, long rss_before) {
    const double rate = static_cast<double>(file_size_total) / seconds;
    state.SetIterationTime(seconds);
    state.counters["MiB/s"] = rate / (1 << 20);
    state.counters["gcm_MiB/s"] = b.gcm / (1 << 20);
    state.counters["sha_MiB/s"] = b.sha / (1 << 20);
    state.counters["bound_MiB/s"] = b.combined / (1 << 20);
    state.counters["of_bound"] = rate / b.combined;
    state.counters["rss_growth_MiB"] = static_cast<double>(max_rss_kib() - rss_before) / 1024.0;
}

// A paired phone linked to a real session thread on a loopback connection.
struct Rig {
    std::shared_ptr<tl::LinkState> link;
    chan::Receiver<tl::FeatureEvent> events;
    plat::TcpStream phone;
    std::optional<sec::SessionCipher> cipher;
    std::thread session;
    Bytes out, in;

    explicit Rig(const tl::Folders& folders) {
        auto [etx, erx] = chan::unbounded<tl::FeatureEvent>();
        events = std::move(erx);
        link = tl::start_sender(std::move(etx), folders);
        auto store = std::make_shared<sec::SharedStore>();
        const auto id = sec::random_array<16>();
        store->store.phones.push_back(sec::PairedPhone{"bench", id, bench_key, 0});
        Pair pair = loopback_pair();
        phone = std::move(pair.phone);
        session = std::thread([l = link, c = std::move(pair.pc), store]() mutable {
            (void)tl::run_session(l, std::move(c), store);
        });
        const auto nonce = sec::random_array<16>();
        if (!phone.write_all(id) || !phone.write_all(nonce)) std::abort();
        sec::Id16 pc_nonce{};
        if (!phone.read_exact(pc_nonce)) std::abort();
        const auto key = sec::link_session_key(bench_key, nonce, pc_nonce);
        if (!phone.write_all(sec::phone_proof(key))) std::abort();
        sec::Mac16 proof{};
        if (!phone.read_exact(proof) || proof != sec::pc_proof(key)) std::abort();
        cipher.emplace(key, sec::Role::Phone);
        (void)recv();
        if (last_kind != 1) std::abort();  // LinkHello
    }
    ~Rig() {
        phone.shutdown_both();
        session.join();
    }

    void send(std::uint8_t kind, torvi::protocol::ByteView data) { write_frame(phone, *cipher, kind, data, out); }
    std::uint8_t last_kind = 0;
    std::span<const std::uint8_t> recv() {
        auto v = read_frame(phone, *cipher, in);
        if (!v) std::abort();
        last_kind = v->kind;
        return v->data;
    }
};

std::uint32_t id_of(std::span<const std::uint8_t> d) {
    return d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
}

}  // namespace

// The phone offers, streams 256 KiB chunks and ends; the session thread opens
// each record and hands it to the receiving side, which appends, hashes,
// checks and moves the file.
static void BM_Receive512MiB(benchmark::State& state) {
    const Bound bound = measure_bound();
    const Bytes data = block();
    transfer::Sha256 whole;
    for (std::uint64_t d = 0; d < file_size_total; d += bench_chunk) whole.update(data);
    const transfer::Digest digest = whole.finish();
    const fs::path dir = bench_dir();
    const tl::Folders folders{dir / "recv", dir / "backup", dir / "tmp"};
    const long rss_before = max_rss_kib();

    for (auto _ : state) {
        Rig rig(folders);
        const auto start = std::chrono::steady_clock::now();
        rig.send(tl::filekind::offer, transfer::build_offer({1, file_size_total, 0, 0, "bench.bin", "application/octet-stream"}));
        (void)rig.recv();
        if (rig.last_kind != tl::filekind::accept) std::abort();
        Bytes chunk(12 + bench_chunk);
        std::copy(data.begin(), data.end(), chunk.begin() + 12);
        chunk[0] = 1;
        for (std::uint64_t off = 0; off < file_size_total; off += bench_chunk) {
            for (int i = 0; i < 8; ++i) chunk[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(off >> (8 * i));
            rig.send(tl::filekind::chunk, chunk);
        }
        Bytes end{1, 0, 0, 0};
        end.insert(end.end(), digest.begin(), digest.end());
        rig.send(tl::filekind::end, end);
        const auto r = rig.recv();
        if (rig.last_kind != tl::filekind::result || r[4] != 0) std::abort();
        report(state, seconds_since(start), bound, rss_before);
        std::error_code ec;
        fs::remove_all(folders.received, ec);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Receive512MiB)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// "torvi-link-send" reads, hashes and queues chunks; the session's writer
// seals and sends them; the phone accepts, opens every record and answers.
static void BM_Send512MiB(benchmark::State& state) {
    const Bound bound = measure_bound();
    const fs::path dir = bench_dir();
    const fs::path path = dir / "send.bin";
    {
        const Bytes data = block();
        std::ofstream f(path, std::ios::binary);
        for (std::uint64_t d = 0; d < file_size_total; d += bench_chunk)
            f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    const long rss_before = max_rss_kib();

    for (auto _ : state) {
        Rig rig(tl::Folders{dir, dir, dir});
        const auto start = std::chrono::steady_clock::now();
        tl::queue_file(*rig.link, tl::SendEntry{path, "send.bin", false, 0});
        std::uint64_t got = 0;
        for (;;) {
            const auto d = rig.recv();
            if (rig.last_kind == tl::filekind::offer) {
                Bytes acc(12, 0);
                std::copy(d.begin(), d.begin() + 4, acc.begin());
                rig.send(tl::filekind::accept, acc);
            } else if (rig.last_kind == tl::filekind::chunk) {
                got += d.size() - 12;
            } else if (rig.last_kind == tl::filekind::end) {
                const double seconds = seconds_since(start);
                Bytes res(5, 0);
                const std::uint32_t id = id_of(d);
                for (int i = 0; i < 4; ++i) res[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (8 * i));
                res.push_back(0);
                res.push_back(0);
                rig.send(tl::filekind::result, res);
                if (got != file_size_total) std::abort();
                report(state, seconds, bound, rss_before);
                break;
            }
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Send512MiB)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
