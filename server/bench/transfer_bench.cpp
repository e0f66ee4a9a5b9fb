// A 512 MiB file through the receiving side and through the file sender, each
// over a loopback TCP connection with every record sealed, beside the bound
// one thread can reach: 1 / (1/GCM + 1/SHA-256), measured in the same run.
//
// The records travel with a plain u32 length in front; the link session's
// own framing costs the same few bytes per 256 KiB record.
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

constexpr std::uint64_t kFileSize = 512ULL << 20;
constexpr std::size_t kChunk = transfer::chunk_size;

const sec::Key32 bench_key = [] {
    sec::Key32 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 3);
    return k;
}();

Bytes block() {
    Bytes b(kChunk);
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
    const double rate = static_cast<double>(kFileSize) / seconds;
    state.SetIterationTime(seconds);
    state.counters["MiB/s"] = rate / (1 << 20);
    state.counters["gcm_MiB/s"] = b.gcm / (1 << 20);
    state.counters["sha_MiB/s"] = b.sha / (1 << 20);
    state.counters["bound_MiB/s"] = b.combined / (1 << 20);
    state.counters["of_bound"] = rate / b.combined;
    state.counters["rss_growth_MiB"] = static_cast<double>(max_rss_kib() - rss_before) / 1024.0;
}

}  // namespace

// The phone offers, streams sealed chunks and ends; the PC opens each record
// on its session thread and hands it to the receiving side, which appends,
// hashes, checks and moves the file.
static void BM_Receive512MiB(benchmark::State& state) {
    const Bound bound = measure_bound();
    const Bytes data = block();
    transfer::Sha256 whole;
    for (std::uint64_t d = 0; d < kFileSize; d += kChunk) whole.update(data);
    const transfer::Digest digest = whole.finish();
    const fs::path dir = bench_dir();
    const tl::Folders folders{dir / "recv", dir / "backup", dir / "tmp"};
    const long rss_before = max_rss_kib();

    for (auto _ : state) {
        auto link = std::make_shared<tl::LinkState>(chan::Sender<tl::FeatureEvent>{}, folders);
        Pair pair = loopback_pair();
        auto writer_sock = pair.pc.try_clone();
        if (!writer_sock) std::abort();
        auto [out_tx, out_rx] = chan::bounded<tl::LinkMessage>(tl::kWriterQueueCapacity);
        const auto start = std::chrono::steady_clock::now();

        // The PC's writer: seals what the receiving side queues.
        std::thread writer([rx = std::move(out_rx), s = std::move(*writer_sock)]() mutable {
            auto c = sec::new_cipher(bench_key);
            Bytes buf;
            while (auto m = rx.recv()) write_frame(s, c, m->kind, m->payload, buf);
        });
        std::thread phone([&, s = std::move(pair.phone)]() mutable {
            sec::SessionCipher c(bench_key, sec::Role::Phone);
            Bytes out, in;
            Bytes offer = transfer::build_offer({1, kFileSize, 0, 0, "bench.bin", "application/octet-stream"});
            write_frame(s, c, tl::filekind::offer, offer, out);
            if (!read_frame(s, c, in)) std::abort();  // FileAccept
            Bytes chunk(12 + kChunk);
            std::copy(data.begin(), data.end(), chunk.begin() + 12);
            for (std::uint64_t off = 0; off < kFileSize; off += kChunk) {
                for (int i = 0; i < 4; ++i) chunk[static_cast<std::size_t>(i)] = i == 0 ? 1 : 0;
                for (int i = 0; i < 8; ++i) chunk[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(off >> (8 * i));
                write_frame(s, c, tl::filekind::chunk, chunk, out);
            }
            Bytes end{1, 0, 0, 0};
            end.insert(end.end(), digest.begin(), digest.end());
            write_frame(s, c, tl::filekind::end, end, out);
            auto r = read_frame(s, c, in);  // FileResult
            if (!r || r->kind != tl::filekind::result || r->data[4] != 0) std::abort();
        });

        {
            tl::ReceiveSide side(link);
            auto c = sec::new_cipher(bench_key);
            Bytes buf;
            while (auto rec = read_frame(pair.pc, c, buf)) {
                side.handle(rec->kind, rec->data, out_tx);
                if (rec->kind == tl::filekind::end) break;
            }
        }
        phone.join();
        const double seconds = seconds_since(start);
        out_tx = {};
        writer.join();
        report(state, seconds, bound, rss_before);
        std::error_code ec;
        fs::remove_all(folders.received, ec);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Receive512MiB)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// "torvi-link-send" reads, hashes and queues chunks; the session's writer
// seals and sends them; the phone opens them and answers.
static void BM_Send512MiB(benchmark::State& state) {
    const Bound bound = measure_bound();
    const fs::path dir = bench_dir();
    const fs::path path = dir / "send.bin";
    {
        const Bytes data = block();
        std::ofstream f(path, std::ios::binary);
        for (std::uint64_t d = 0; d < kFileSize; d += kChunk)
            f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    const long rss_before = max_rss_kib();

    for (auto _ : state) {
        auto link = std::make_shared<tl::LinkState>(chan::Sender<tl::FeatureEvent>{}, tl::Folders{});
        std::thread([link] { tl::sender_thread(link); }).detach();  // idles once the bench is done
        Pair pair = loopback_pair();
        auto [w_tx, w_rx] = chan::bounded<tl::LinkMessage>(tl::kWriterQueueCapacity);
        auto [r_tx, r_rx] = chan::bounded<tl::FileReply>(tl::kFileReplyCapacity);
        {
            std::lock_guard lk(link->mu);
            link->session = tl::SessionHandle{w_tx, std::make_shared<chan::Receiver<tl::FileReply>>(std::move(r_rx)),
                                              nullptr, 1};
            link->connected = true;
        }
        w_tx = {};
        const auto start = std::chrono::steady_clock::now();
        std::thread writer([rx = std::move(w_rx), s = std::move(pair.pc)]() mutable {
            auto c = sec::new_cipher(bench_key);
            Bytes buf;
            while (auto m = rx.recv()) write_frame(s, c, m->kind, m->payload, buf);
        });
        std::uint64_t got = 0;
        std::thread phone([&, s = std::move(pair.phone)]() mutable {
            sec::SessionCipher c(bench_key, sec::Role::Phone);
            Bytes in;
            while (auto rec = read_frame(s, c, in)) {
                const std::uint32_t id = rec->data[0] | (rec->data[1] << 8) | (rec->data[2] << 16) |
                                         (static_cast<std::uint32_t>(rec->data[3]) << 24);
                if (rec->kind == tl::filekind::offer) (void)r_tx.try_send(tl::reply::Accept{id, 0});
                if (rec->kind == tl::filekind::chunk) got += rec->data.size() - 12;
                if (rec->kind == tl::filekind::end) {
                    (void)r_tx.try_send(tl::reply::Result{id, 0, ""});
                    return;
                }
            }
        });
        tl::queue_file(*link, tl::SendEntry{path, "send.bin", false, 0});
        phone.join();
        const double seconds = seconds_since(start);
        if (got != kFileSize) std::abort();
        {
            std::lock_guard lk(link->mu);
            link->session.reset();
            link->connected = false;
        }
        r_tx = {};
        writer.join();
        report(state, seconds, bound, rss_before);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Send512MiB)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
