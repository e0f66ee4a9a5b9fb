// A file through the real link session in both directions over loopback
// TCP, every record sealed. The session is a pipeline (socket and cipher on
// one thread, disk and SHA-256 on others), so its bound is its slowest stage:
// each run reports its rate against single-thread SHA-256 and GCM measured
// just before it on the same buffers, and the server's CPU per GiB against
// one SHA-256 and one GCM pass (`of_bound`), with its share per thread
// (`cpu_<thread>`, `sys_<thread>` the kernel's part). `make bench` repeats the runs in random
// order; read the medians and the spread. The phone's side is played here
// with the same primitives; what it sends is sealed before the clock starts.
// Over loopback the sender's thread also pays for the copy into the socket
// and the delivery to the receiver, which a real phone does on its own
// processor: the phone's stream goes out with `sendfile` from memory-backed
// storage, or copying it in would be the slowest stage.
// `floor_core_s_per_GiB` is what no sender or receiver of these bytes can go
// below: one SHA-256 and one GCM pass plus what a plain program moving the
// same bytes spends on the socket and page-cache copies (a file read into a
// loopback socket for the send, a socket written into a file beside the
// received folder for the receive), measured in the same round; `of_floor`
// is the run's CPU against it. Its parts (`floor_sha`, `floor_gcm`,
// `floor_file`, `floor_socket`) are what each thread's figure is read
// against: for the send, `cpu_hash` against SHA-256, `cpu_send` against the
// file's copy, `cpu_write` against GCM and the socket's copy.
#include "link/link.hpp"
#include "link/security.hpp"
#include "link/transfer.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

double thread_cpu_seconds();

// Bytes per second of sealing and of hashing 256 KiB records, one thread
// each: per second of real time for the rates, per second of the thread's CPU
// for the CPU bound, which a loaded machine's waits for a processor leave alone.
struct Stages {
    double gcm = 0, sha = 0;
    double gcm_cpu = 0, sha_cpu = 0;
};
Stages measure_stages(const Bytes& data) {
    constexpr std::uint64_t total = 64ULL << 20;
    Stages b;
    {
        auto c = sec::new_cipher(bench_key);
        Bytes out(sec::record_size(data.size()));
        const auto t = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_seconds();
        for (std::uint64_t done = 0; done < total; done += data.size()) sec::seal_record_into(c, 5, data, out);
        b.gcm_cpu = static_cast<double>(total) / (thread_cpu_seconds() - cpu);
        b.gcm = static_cast<double>(total) / seconds_since(t);
    }
    {
        transfer::Sha256 h;
        const auto t = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_seconds();
        for (std::uint64_t done = 0; done < total; done += data.size()) h.update(data);
        benchmark::DoNotOptimize(h.finish());
        b.sha_cpu = static_cast<double>(total) / (thread_cpu_seconds() - cpu);
        b.sha = static_cast<double>(total) / seconds_since(t);
    }
    return b;
}

// CPU seconds of the whole process and of the calling thread, so that the
// phone's side played here can be left out of the server's figure.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
struct CpuMark {
    double process = process_cpu_seconds(), self = thread_cpu_seconds();
    // Core-seconds the other threads spent since the mark.
    double others() const { return (process_cpu_seconds() - process) - (thread_cpu_seconds() - self); }
};

// Where the server's CPU goes, by thread name: /proc/self/task read every
// few milliseconds while a run goes (the file's threads end before the run
// does, so their last figures are the ones seen last). Run time in
// nanoseconds from schedstat, its system share from stat's ticks.
class ThreadCpu {
public:
    struct Use {
        double seconds = 0;
        double system_share = 0;
    };

    ThreadCpu() {
        sample(start_);
        sampler_ = std::thread([this] {
            plat::set_thread_name("bench-sampler");
            self_start_ = thread_cpu_seconds();
            while (!stop_.load()) {
                sample(last_);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            sample(last_);
            self_seconds_ = thread_cpu_seconds() - self_start_;
        });
    }
    ThreadCpu(const ThreadCpu&) = delete;
    ThreadCpu& operator=(const ThreadCpu&) = delete;
    ~ThreadCpu() { stop(); }

    void stop() {
        if (!sampler_.joinable()) return;
        stop_.store(true);
        sampler_.join();
    }
    // The sampler's own CPU, to be left out of the server's.
    double sampler_seconds() const { return self_seconds_; }

    // Per thread name, since the object was made; the phone played here and
    // the sampler left out.
    std::map<std::string, Use> by_name(std::string_view phone) const {
        std::map<std::string, Use> out;
        std::map<std::string, double> system;
        for (const auto& [tid, now] : last_) {
            if (now.name == phone || now.name == "bench-sampler") continue;
            Task before{};
            if (auto it = start_.find(tid); it != start_.end()) before = it->second;
            const double run = static_cast<double>(now.run_ns - before.run_ns) * 1e-9;
            const double ticks = static_cast<double>((now.user + now.system) - (before.user + before.system));
            out[now.name].seconds += run;
            if (ticks > 0) system[now.name] += run * static_cast<double>(now.system - before.system) / ticks;
        }
        for (auto& [name, use] : out)
            if (use.seconds > 0) use.system_share = system[name] / use.seconds;
        return out;
    }

private:
    struct Task {
        std::string name;
        std::uint64_t run_ns = 0, user = 0, system = 0;
    };
    using Tasks = std::map<int, Task>;

    static void sample(Tasks& into) {
        // Threads come and go while the folder is read: nothing here may throw.
        DIR* d = opendir("/proc/self/task");
        if (!d) return;
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const int tid = std::atoi(e->d_name);
            const fs::path dir = fs::path("/proc/self/task") / e->d_name;
            Task t;
            std::ifstream sched(dir / "schedstat");
            if (!(sched >> t.run_ns)) continue;
            std::ifstream stat(dir / "stat");
            std::string line;
            std::getline(stat, line);
            const auto open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            t.name = line.substr(open + 1, close - open - 1);
            // Fields after the name: state is the 3rd; utime and stime the 14th and 15th.
            std::istringstream rest(line.substr(close + 2));
            std::string skip;
            for (int i = 3; i < 14; ++i) rest >> skip;
            rest >> t.user >> t.system;
            into[tid] = std::move(t);
        }
        closedir(d);
    }

    Tasks start_, last_;
    std::atomic<bool> stop_{false};
    double self_start_ = 0, self_seconds_ = 0;
    std::thread sampler_;
};

double peak_rss_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The resident high-water mark starts again from what is resident now, so
// each run's own peak can be read afterwards.
void reset_rss_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double status_mib(std::string_view field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}
double run_peak_mib() { return status_mib("VmHWM:"); }
double resident_mib() { return status_mib("VmRSS:"); }

// Sealed records in a file the kernel can hand to a socket without copying:
// memory-backed when the machine has /dev/shm. Gone with the object.
class StreamFile {
public:
    explicit StreamFile(const Bytes& bytes) {
        std::error_code ec;
        const fs::path dir = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (dir / "torvi-bench-stream-XXXXXX").string();
        fd_ = mkstemp(tmpl.data());
        if (fd_ < 0) std::abort();
        ::unlink(tmpl.c_str());
        for (std::size_t done = 0; done < bytes.size();) {
            const auto n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        size_ = bytes.size();
    }
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;
    ~StreamFile() { ::close(fd_); }

    void send_to(const plat::TcpStream& s) const {
        off_t at = 0;
        while (static_cast<std::size_t>(at) < size_) {
            const auto n = ::sendfile(s.fd(), fd_, &at, size_ - static_cast<std::size_t>(at));
            if (n <= 0) std::abort();
        }
    }

private:
    int fd_ = -1;
    std::size_t size_ = 0;
};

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

// Page-aligned, as the sender's and the sink's buffers are.
struct PlainBuffer {
    static constexpr std::align_val_t page{4096};
    std::uint8_t* bytes = static_cast<std::uint8_t*>(::operator new[](bench_chunk, page));
    ~PlainBuffer() { ::operator delete[](bytes, page); }
};

// What a plain program's thread moving the same bytes spends, in core-seconds
// per GiB: on the file's page-cache copy and on the socket's.
struct Plain {
    double file = 0, socket = 0;
};

// Reads `path` from the page cache and writes it to a loopback socket, a
// chunk at a time; the reader at the other end is not counted.
Plain plain_send(const fs::path& path, std::uint64_t size) {
    Pair pair = loopback_pair();
    std::thread drain([fd = pair.phone.fd()] {
        PlainBuffer b;
        while (::read(fd, b.bytes, bench_chunk) > 0) {
        }
    });
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    PlainBuffer b;
    Plain p;
    for (;;) {
        const double t0 = thread_cpu_seconds();
        const auto n = ::read(fd, b.bytes, bench_chunk);
        const double t1 = thread_cpu_seconds();
        p.file += t1 - t0;
        if (n < 0) std::abort();
        if (n == 0) break;
        if (!pair.pc.write_all(std::span<const std::uint8_t>(b.bytes, static_cast<std::size_t>(n)))) std::abort();
        p.socket += thread_cpu_seconds() - t1;
    }
    ::close(fd);
    pair.pc.shutdown_both();
    drain.join();
    const double gib = static_cast<double>(size) / (1 << 30);
    return {p.file / gib, p.socket / gib};
}

// Reads a loopback socket and writes what comes into a file in `dir`; the
// sender at the other end is not counted.
Plain plain_receive(const StreamFile& stream, const fs::path& dir) {
    Pair pair = loopback_pair();
    std::thread feed([&stream, &pair] {
        stream.send_to(pair.phone);
        pair.phone.shutdown_write();
    });
    const fs::path file = dir / "plain-receive.bin";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    PlainBuffer b;
    Plain p;
    std::uint64_t moved = 0;
    for (;;) {
        const double t0 = thread_cpu_seconds();
        const auto n = ::read(pair.pc.fd(), b.bytes, bench_chunk);
        const double t1 = thread_cpu_seconds();
        p.socket += t1 - t0;
        if (n < 0) std::abort();
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const auto w = ::write(fd, b.bytes + done, static_cast<std::size_t>(n - done));
            if (w <= 0) std::abort();
            done += w;
        }
        p.file += thread_cpu_seconds() - t1;
        moved += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    feed.join();
    std::error_code ec;
    fs::remove(file, ec);
    const double gib = static_cast<double>(moved) / (1 << 30);
    return {p.file / gib, p.socket / gib};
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

// What the server's CPU is, and where it goes by thread: the run's CPU
// outside the calling thread (the phone) and the sampler.
struct ServerCpu {
    CpuMark mark;
    ThreadCpu threads;

    double seconds() {
        const double others = mark.others();
        threads.stop();
        return others - threads.sampler_seconds();
    }
};

// The thread names the counters carry, without their common prefix.
std::string short_name(const std::string& thread) {
    constexpr std::string_view prefix = "torvi-link-";
    if (thread == "torvi-link") return "session";
    if (thread == "torvi-link-writ") return "write";  // names are cut at 15 characters
    if (thread.starts_with(prefix)) return thread.substr(prefix.size());
    return thread;
}

// `resident_at_start`: what was resident when the run began, so that the
// growth is the transfer's own.
// `plain`: the plain program's for the same direction.
void report(benchmark::State& state, std::uint64_t size, double seconds, const Stages& b, ServerCpu& cpu,
            double resident_at_start, const Plain& plain) {
    const double rate = static_cast<double>(size) / seconds;
    const double gib = static_cast<double>(size) / (1 << 30);
    const double core_s = cpu.seconds() / gib;
    // One SHA-256 pass and one GCM pass: what the server cannot do without.
    const double bound = (1.0 / b.sha_cpu + 1.0 / b.gcm_cpu) * (1 << 30);
    state.counters["core_s_per_GiB"] = core_s;
    state.counters["bound_core_s_per_GiB"] = bound;
    state.counters["of_bound"] = core_s / bound;
    // The floor's parts, for the threads' figures to be read against.
    state.counters["floor_sha"] = (1 << 30) / b.sha_cpu;
    state.counters["floor_gcm"] = (1 << 30) / b.gcm_cpu;
    state.counters["floor_file"] = plain.file;
    state.counters["floor_socket"] = plain.socket;
    state.counters["floor_core_s_per_GiB"] = bound + plain.file + plain.socket;
    state.counters["of_floor"] = core_s / (bound + plain.file + plain.socket);
    for (const auto& [name, use] : cpu.threads.by_name(plat::current_thread_name())) {
        if (use.seconds / gib < 0.005) continue;
        state.counters["cpu_" + short_name(name)] = use.seconds / gib;
        state.counters["sys_" + short_name(name)] = use.system_share;
    }
    state.SetIterationTime(seconds);
    state.counters["MiB/s"] = rate / (1 << 20);
    state.counters["sha_MiB/s"] = b.sha / (1 << 20);
    state.counters["gcm_MiB/s"] = b.gcm / (1 << 20);
    state.counters["of_sha"] = rate / b.sha;
    state.counters["of_gcm"] = rate / b.gcm;
    state.counters["run_peak_MiB"] = run_peak_mib();
    state.counters["run_growth_MiB"] = run_peak_mib() - resident_at_start;
    state.counters["peak_rss_MiB"] = peak_rss_mib();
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
            plat::set_thread_name("torvi-link");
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
    // Seals now, to be written later as they stand.
    void seal_frame(std::uint8_t kind, torvi::protocol::ByteView data, Bytes& into) {
        const std::size_t at = into.size();
        into.resize(at + 4 + sec::record_size(data.size()));
        const auto n = static_cast<std::uint32_t>(into.size() - at - 4);
        for (int i = 0; i < 4; ++i) into[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
        sec::seal_record_into(*cipher, kind, data, std::span(into).subspan(at + 4));
    }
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
// each record and hands it to the receiving side, whose disk and hash threads
// append and hash; the end checks the digest and moves the file.
static void BM_Receive(benchmark::State& state) {
    const auto size = static_cast<std::uint64_t>(state.range(0)) << 20;
    const Bytes data = block();
    transfer::Sha256 whole;
    for (std::uint64_t d = 0; d < size; d += bench_chunk) whole.update(data);
    const transfer::Digest digest = whole.finish();
    const fs::path dir = bench_dir();
    const tl::Folders folders{dir / "recv", dir / "backup", dir / "tmp"};

    for (auto _ : state) {
        const Stages stages = measure_stages(data);
        Rig rig(folders);
        // The phone's records are sealed before the clock starts, so that the
        // phone's side costs the run nothing but its writes.
        Bytes offer;
        rig.seal_frame(tl::filekind::offer,
                       transfer::build_offer({1, size, 0, 0, "bench.bin", "application/octet-stream"}), offer);
        Bytes stream;
        stream.reserve(static_cast<std::size_t>(size / bench_chunk) * (4 + sec::record_size(12 + bench_chunk)) + 128);
        {
            Bytes chunk(12 + bench_chunk);
            std::copy(data.begin(), data.end(), chunk.begin() + 12);
            chunk[0] = 1;
            for (std::uint64_t off = 0; off < size; off += bench_chunk) {
                for (int i = 0; i < 8; ++i)
                    chunk[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(off >> (8 * i));
                rig.seal_frame(tl::filekind::chunk, chunk, stream);
            }
            Bytes end{1, 0, 0, 0};
            end.insert(end.end(), digest.begin(), digest.end());
            rig.seal_frame(tl::filekind::end, end, stream);
        }
        const StreamFile sealed(stream);
        Bytes().swap(stream);
        const Plain plain = plain_receive(sealed, dir);
        reset_rss_peak();
        const double resident = resident_mib();
        ServerCpu cpu;
        const auto start = std::chrono::steady_clock::now();
        if (!rig.phone.write_all(offer)) std::abort();
        (void)rig.recv();
        if (rig.last_kind != tl::filekind::accept) std::abort();
        sealed.send_to(rig.phone);
        const auto r = rig.recv();
        if (rig.last_kind != tl::filekind::result || r[4] != 0) std::abort();
        const double seconds = seconds_since(start);
        report(state, size, seconds, stages, cpu, resident, plain);
        std::error_code ec;
        fs::remove_all(folders.received, ec);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Receive)->Arg(64)->Arg(512)->ArgName("MiB")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// "torvi-link-send" reads, hashes and queues chunks; the session's writer
// seals and sends them; the phone accepts, opens every record and answers.
static void BM_Send(benchmark::State& state) {
    const auto size = static_cast<std::uint64_t>(state.range(0)) << 20;
    const Bytes data = block();
    const fs::path dir = bench_dir();
    const fs::path path = dir / "send.bin";
    {
        std::ofstream f(path, std::ios::binary);
        for (std::uint64_t d = 0; d < size; d += bench_chunk)
            f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    for (auto _ : state) {
        const Stages stages = measure_stages(data);
        const Plain plain = plain_send(path, size);
        Rig rig(tl::Folders{dir, dir, dir});
        reset_rss_peak();
        const double resident = resident_mib();
        ServerCpu cpu;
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
                if (got != size) std::abort();
                report(state, size, seconds, stages, cpu, resident, plain);
                break;
            }
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Send)->Arg(64)->Arg(512)->ArgName("MiB")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sink alone, hashing only, its chunks read into its own buffers: what
// its hand-offs cost against SHA-256 over the same bytes on one thread.
static void BM_ChunkSinkHashOnly(benchmark::State& state) {
    const Bytes data = block();
    constexpr std::uint64_t total = 256ULL << 20;
    for (auto _ : state) {
        const Stages stages = measure_stages(data);
        const auto start = std::chrono::steady_clock::now();
        transfer::ChunkSink sink{transfer::Sha256{}};
        for (std::uint64_t done = 0; done < total; done += data.size()) {
            auto room = sink.claim(data.size());
            std::copy(data.begin(), data.end(), room.begin());
            if (!sink.append(room)) std::abort();
        }
        benchmark::DoNotOptimize(sink.finish());
        const double seconds = seconds_since(start);
        state.SetIterationTime(seconds);
        state.counters["MiB/s"] = static_cast<double>(total) / seconds / (1 << 20);
        state.counters["of_sha"] = static_cast<double>(total) / seconds / stages.sha;
    }
}
BENCHMARK(BM_ChunkSinkHashOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
