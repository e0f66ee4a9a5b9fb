// A file both ways through the built server, linked to the tests' phone, with
// the server's CPU per thread read from /proc/<pid>/task while the file goes:
// the figures BM_Send and BM_Receive take in-process, here from the program
// itself. Read them against those benchmarks' floor parts in the same run
// (`--benchmark_filter='BM_(Send|Receive)'`). The phone seals what it sends
// before the clock starts and opens only what it must, so that it is not the
// limit. Pin the server with TORVI_LINK_SERVER_CPUS (a taskset list) and the
// phone with TORVI_LINK_PHONE_CPU; the run binds the fixed ports, so it needs
// a network of its own (scripts/own-network.sh).
#include "linked_phone.hpp"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <openssl/evp.h>
#include <sched.h>
#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t chunk = 262'144;
constexpr std::uint8_t offer_kind = 2, accept_kind = 3, chunk_kind = 5, end_kind = 6, result_kind = 7;

// Per thread of another process: CPU and the time it waited, runnable, for a
// processor (schedstat), sampled every few milliseconds so that threads that
// end before the run does are counted too.
class TaskSampler {
public:
    explicit TaskSampler(pid_t pid) : dir_("/proc/" + std::to_string(pid) + "/task") {
        sample(start_);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                sample(last_);
                std::this_thread::sleep_for(3ms);
            }
            sample(last_);
        });
    }
    TaskSampler(const TaskSampler&) = delete;
    TaskSampler& operator=(const TaskSampler&) = delete;
    ~TaskSampler() { stop(); }

    struct Use {
        double run = 0, waited = 0;  // seconds
    };
    std::map<std::string, Use> stop() {
        if (thread_.joinable()) {
            stop_.store(true);
            thread_.join();
        }
        std::map<std::string, Use> out;
        for (const auto& [tid, now] : last_) {
            Task before{};
            if (auto it = start_.find(tid); it != start_.end()) before = it->second;
            out[now.name].run += static_cast<double>(now.run_ns - before.run_ns) * 1e-9;
            out[now.name].waited += static_cast<double>(now.wait_ns - before.wait_ns) * 1e-9;
        }
        return out;
    }

private:
    struct Task {
        std::string name;
        std::uint64_t run_ns = 0, wait_ns = 0;
    };
    void sample(std::map<int, Task>& into) const {
        DIR* d = opendir(dir_.c_str());
        if (!d) return;
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string task = dir_ + "/" + e->d_name;
            Task t;
            std::ifstream sched(task + "/schedstat");
            if (!(sched >> t.run_ns >> t.wait_ns)) continue;
            std::ifstream comm(task + "/comm");
            std::getline(comm, t.name);
            into[std::atoi(e->d_name)] = t;
        }
        closedir(d);
    }

    std::string dir_;
    std::map<int, Task> start_, last_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One thread's SHA-256 over 256 KiB blocks, bytes per second of its CPU.
double sha_rate() {
    std::vector<std::uint8_t> b(chunk, 7);
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
    const double t = thread_cpu_seconds();
    constexpr int blocks = 256;
    for (int i = 0; i < blocks; ++i) EVP_DigestUpdate(c, b.data(), b.size());
    const double s = thread_cpu_seconds() - t;
    EVP_MD_CTX_free(c);
    return static_cast<double>(blocks * chunk) / s;
}

std::string block() {
    std::string b(chunk, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 131) ^ (i >> 9));
    return b;
}

struct Linked : torvi::e2e::LinkedPhone {
    bool up = false;
    // False, the run marked skipped, when the server did not link.
    bool ready(benchmark::State& state) const {
        if (!up) state.SkipWithError("the server did not link (is port 12345 free?)");
        return up;
    }
    Linked() {
        start();
        up = link && server;
        if (!up) return;
        if (const char* cpus = std::getenv("TORVI_LINK_SERVER_CPUS"))
            (void)torvi::e2e::command_output("taskset -a -cp " + std::string(cpus) + " " + std::to_string(server->pid()));
        if (const char* cpu = std::getenv("TORVI_LINK_PHONE_CPU")) {
            pinned = sched_getaffinity(0, sizeof before, &before) == 0;
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(std::atoi(cpu), &set);
            (void)sched_setaffinity(0, sizeof set, &set);
        }
    }
    // The benchmarks after this one run where this thread ran before.
    ~Linked() {
        if (pinned) (void)sched_setaffinity(0, sizeof before, &before);
    }
    Linked(const Linked&) = delete;
    Linked& operator=(const Linked&) = delete;

private:
    cpu_set_t before{};
    bool pinned = false;
};

void report(benchmark::State& state, std::uint64_t size, double seconds, double phone_cpu,
            const std::map<std::string, TaskSampler::Use>& threads) {
    const double gib = static_cast<double>(size) / (1 << 30);
    const double sha = sha_rate();
    double total = 0;
    for (const auto& [name, use] : threads) {
        total += use.run;
        if (use.run / gib < 0.01) continue;
        state.counters["cpu_" + name] = use.run / gib;
        state.counters["busy_" + name] = use.run / seconds;
        state.counters["waited_" + name] = use.waited / seconds;  // runnable, without a processor
    }
    state.counters["core_s_per_GiB"] = total / gib;
    state.counters["floor_sha"] = (1 << 30) / sha;
    state.counters["MiB/s"] = static_cast<double>(size) / seconds / (1 << 20);
    state.counters["of_sha"] = static_cast<double>(size) / seconds / sha;
    state.counters["phone_busy"] = phone_cpu / seconds;
    state.SetIterationTime(seconds);
}

}  // namespace

// `--send` hands the server a file in the page cache; the phone accepts it
// and takes the records without opening them.
static void BM_SendThroughTheServer(benchmark::State& state) {
    const auto size = static_cast<std::uint64_t>(state.range(0)) << 20;
    for (auto _ : state) {
        Linked l;
        if (!l.ready(state)) return;
        const fs::path file = l.box.root() / "send.bin";
        {
            std::ofstream f(file, std::ios::binary);
            const std::string b = block();
            for (std::uint64_t at = 0; at < size; at += chunk) f << b;
        }
        if (l.box.run({"--send", file.string()}).exit_code != 0) {
            state.SkipWithError("--send failed");
            return;
        }
        auto offer = l.link->recv_kind(offer_kind);
        if (!offer) {
            state.SkipWithError("no offer");
            return;
        }
        peer::Bytes accept;
        peer::le32(accept, peer::rd32(*offer, 0));
        peer::le64(accept, 0);
        TaskSampler threads(l.server->pid());
        const double phone = thread_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        l.link->send(accept_kind, accept);
        std::uint64_t got = 0;
        for (;;) {
            auto len = l.tcp->read_exact(4);
            if (!len) break;
            const std::uint32_t n = peer::rd32(*len, 0);
            // Every chunk's record has this size; anything else is opened.
            constexpr std::uint32_t chunk_record = 29 + 12 + chunk;
            auto record = l.tcp->read_exact(n);
            if (!record) break;
            if (n == chunk_record && got + chunk <= size) {
                got += chunk;
                continue;
            }
            if (n < 4096 && got == size) break;  // the end (or a record after the last chunk)
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double phone_cpu = thread_cpu_seconds() - phone;
        const auto use = threads.stop();
        if (got != size) {
            state.SkipWithError("the chunks did not all come");
            return;
        }
        report(state, size, seconds, phone_cpu, use);
    }
}
BENCHMARK(BM_SendThroughTheServer)->Arg(512)->ArgName("MiB")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The phone offers, streams chunks sealed beforehand and ends; the clock stops
// at the server's result.
static void BM_ReceiveThroughTheServer(benchmark::State& state) {
    const auto size = static_cast<std::uint64_t>(state.range(0)) << 20;
    for (auto _ : state) {
        Linked l;
        if (!l.ready(state)) return;
        constexpr std::uint32_t id = 7;
        const std::string b = block();
        // Sealed in the order they go: the counters must rise.
        const peer::Bytes offer = l.link->frame(offer_kind, peer::file_offer(id, size, 0, 1'700'000'000'000ULL, "bench.bin"));
        peer::Bytes stream;
        stream.reserve(static_cast<std::size_t>(size / chunk) * (4 + 29 + 12 + chunk) + 128);
        EVP_MD_CTX* whole = EVP_MD_CTX_new();
        EVP_DigestInit_ex(whole, EVP_sha256(), nullptr);
        for (std::uint64_t at = 0; at < size; at += chunk) {
            const peer::Bytes f = l.link->frame(chunk_kind, peer::file_chunk(id, at, b));
            stream.insert(stream.end(), f.begin(), f.end());
            EVP_DigestUpdate(whole, b.data(), b.size());
        }
        peer::Bytes end;
        peer::le32(end, id);
        end.resize(4 + 32);
        EVP_DigestFinal_ex(whole, end.data() + 4, nullptr);
        EVP_MD_CTX_free(whole);
        const peer::Bytes end_frame = l.link->frame(end_kind, end);
        if (!l.tcp->write(offer) || !l.link->recv_kind(accept_kind)) {
            state.SkipWithError("no accept");
            return;
        }
        TaskSampler threads(l.server->pid());
        const double phone = thread_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        const bool written = l.tcp->write(stream) && l.tcp->write(end_frame);
        const auto result = written ? l.link->recv_kind(result_kind, 50) : std::nullopt;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double phone_cpu = thread_cpu_seconds() - phone;
        const auto use = threads.stop();
        if (!result || result->size() < 5 || (*result)[4] != 0) {
            state.SkipWithError("the file was not received");
            return;
        }
        report(state, size, seconds, phone_cpu, use);
    }
}
BENCHMARK(BM_ReceiveThroughTheServer)->Arg(512)->ArgName("MiB")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
