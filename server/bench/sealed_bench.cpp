// Sealing and opening records beside the bare AES-256-GCM work on the same
// buffers: the difference is what the record layer costs.
#include "link/security.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace sec = torvi::security;
using torvi::protocol::Bytes;

namespace {

const sec::Key32 bench_key = [] {
    sec::Key32 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
    return k;
}();

Bytes payload(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31);
    return b;
}

struct Ctx {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    explicit Ctx(bool enc) {
        const int ok = enc ? EVP_EncryptInit_ex2(c, EVP_aes_256_gcm(), bench_key.data(), nullptr, nullptr)
                           : EVP_DecryptInit_ex2(c, EVP_aes_256_gcm(), bench_key.data(), nullptr, nullptr);
        if (ok != 1) std::abort();
    }
    ~Ctx() { EVP_CIPHER_CTX_free(c); }
};

void set_iv(std::uint8_t* iv, std::uint64_t counter) {
    iv[0] = 2;
    for (int i = 0; i < 8; ++i) iv[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
}

// Records of `n` data bytes sealed by the phone's role, with fresh counters.
struct Batch {
    sec::SessionCipher phone{bench_key, sec::Role::Phone};
    std::vector<Bytes> recs;
    Bytes data;
    Batch(std::size_t n, std::size_t count) : recs(count), data(payload(n)) { refill(); }
    void refill() {
        for (auto& r : recs) r = sec::seal_record(phone, 1, data);
    }
};

std::size_t batch_count(std::size_t n) { return n <= 4096 ? 256 : 16; }

constexpr std::size_t in_turn_ops = 16;  // of each kind per iteration

// The cipher alone: nonce, 12 bytes of AAD, kind + data, tag.
void bare_seal(Ctx& ctx, std::uint64_t counter, const Bytes& plain, Bytes& out, std::size_t n) {
    std::uint8_t iv[12] = {};
    set_iv(iv, counter);
    int len = 0;
    EVP_EncryptInit_ex2(ctx.c, nullptr, nullptr, iv, nullptr);
    EVP_EncryptUpdate(ctx.c, nullptr, &len, out.data(), 12);
    EVP_EncryptUpdate(ctx.c, out.data() + 12, &len, plain.data(), static_cast<int>(n + 1));
    EVP_EncryptFinal_ex(ctx.c, out.data() + 13 + n, &len);
    EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + 13 + n);
    benchmark::DoNotOptimize(out.data());
}

// Decrypt and tag check of one record, into `out`.
void bare_open(Ctx& ctx, const Bytes& rec, Bytes& out, std::size_t n) {
    std::uint8_t iv[12] = {1};
    for (int k = 0; k < 8; ++k) iv[4 + k] = rec[4 + static_cast<std::size_t>(k)];
    std::uint8_t tag[16];
    std::copy_n(rec.end() - 16, 16, tag);
    int len = 0;
    EVP_DecryptInit_ex2(ctx.c, nullptr, nullptr, iv, nullptr);
    EVP_DecryptUpdate(ctx.c, nullptr, &len, rec.data(), 12);
    EVP_DecryptUpdate(ctx.c, out.data(), &len, rec.data() + 12, static_cast<int>(n + 1));
    EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_AEAD_SET_TAG, 16, tag);
    if (EVP_DecryptFinal_ex(ctx.c, out.data() + n + 1, &len) != 1) std::abort();
    benchmark::DoNotOptimize(out.data());
}

}  // namespace

static void BM_Seal_BareGcm(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Bytes plain = payload(n + 1);
    Bytes out(sec::record_size(n));
    Ctx ctx(true);
    std::uint64_t counter = 0;
    for (auto _ : state) bare_seal(ctx, ++counter, plain, out, n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

static void BM_Seal_Record(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Bytes data = payload(n);
    auto c = sec::new_cipher(bench_key);
    for (auto _ : state) {
        Bytes rec = sec::seal_record(c, 1, data);
        benchmark::DoNotOptimize(rec.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

static void BM_Seal_RecordInto(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Bytes data = payload(n);
    Bytes out(sec::record_size(n));
    auto c = sec::new_cipher(bench_key);
    for (auto _ : state) {
        sec::seal_record_into(c, 1, data, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Decrypt and tag check over the same batch of records, into one buffer.
static void BM_Open_BareGcm(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Batch batch(n, batch_count(n));
    Bytes out(n + 1);
    Ctx ctx(false);
    std::size_t i = 0;
    for (auto _ : state) bare_open(ctx, batch.recs[i++ % batch.recs.size()], out, n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

template <bool InPlace>
static void open_records(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Batch batch(n, batch_count(n));
    auto pc = sec::new_cipher(bench_key);
    std::size_t i = 0;
    for (auto _ : state) {
        if (i == batch.recs.size()) {
            // Counters are single-use: seal a fresh batch outside the timing.
            state.PauseTiming();
            batch.refill();
            i = 0;
            state.ResumeTiming();
        }
        Bytes& rec = batch.recs[i++];
        if constexpr (InPlace) {
            auto r = sec::open_record_in_place(pc, rec);
            if (!r) std::abort();
            benchmark::DoNotOptimize(r->data.data());
        } else {
            auto r = sec::open_record(pc, rec);
            if (!r) std::abort();
            benchmark::DoNotOptimize(r->data.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

static void BM_Open_Record(benchmark::State& state) { open_records<false>(state); }
static void BM_Open_RecordInPlace(benchmark::State& state) { open_records<true>(state); }

// A record costs a few per cent over the bare cipher: twelve runs of each
// give a median and a spread fine enough to see a 10 % overhead (run them
// pinned, --benchmark_enable_random_interleaving=true).
static void record_runs(benchmark::internal::Benchmark* b) {
    b->Arg(1024)->Arg(262144)->Repetitions(12)->ReportAggregatesOnly(true);
}

// The record and the bare cipher in turn within each iteration, so that a
// drift of the machine's speed falls on both alike: `record_over_bare` is
// the ratio of their times, which resolves a few per cent on a busy machine.
template <class Bare, class Record>
void in_turn(benchmark::State& state, Bare bare, Record record, std::function<void()> between = {}) {
    using C = std::chrono::steady_clock;
    C::duration bare_time{}, record_time{};
    auto timed = [](auto& run) {
        const auto t0 = C::now();
        for (std::size_t k = 0; k < in_turn_ops; ++k) run(k);
        return C::now() - t0;
    };
    bool bare_first = true;  // each goes first every other time: neither gains from warm caches
    for (auto _ : state) {
        if (between) between();
        const auto b = bare_first ? timed(bare) : C::duration{};
        const auto r = timed(record);
        const auto b2 = bare_first ? C::duration{} : timed(bare);
        bare_first = !bare_first;
        bare_time += b + b2;
        record_time += r;
        state.SetIterationTime(std::chrono::duration<double>(b + b2 + r).count());
    }
    state.counters["record_over_bare"] =
        std::chrono::duration<double>(record_time) / std::chrono::duration<double>(bare_time);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * in_turn_ops) * state.range(0));
}

static void BM_Seal_RecordOverBare(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Bytes plain = payload(n + 1), data = payload(n);
    Bytes bare_out(sec::record_size(n)), record_out(sec::record_size(n));
    Ctx ctx(true);
    std::uint64_t counter = 0;
    auto c = sec::new_cipher(bench_key);
    in_turn(
        state, [&](std::size_t) { bare_seal(ctx, ++counter, plain, bare_out, n); },
        [&](std::size_t) {
            sec::seal_record_into(c, 1, data, record_out);
            benchmark::DoNotOptimize(record_out.data());
        });
}

// The bare cipher opens each record of a batch as it is, the record layer a
// copy in place; a fresh batch is sealed and copied between runs.
static void BM_Open_RecordOverBare(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Batch batch(n, in_turn_ops);
    Bytes out(n + 1);
    Ctx ctx(false);
    auto pc = sec::new_cipher(bench_key);
    std::vector<Bytes> copies;
    bool first = true;
    in_turn(
        state, [&](std::size_t k) { bare_open(ctx, batch.recs[k], out, n); },
        [&](std::size_t k) {
            auto r = sec::open_record_in_place(pc, copies[k]);
            if (!r) std::abort();
            benchmark::DoNotOptimize(r->data.data());
        },
        [&] {
            if (!std::exchange(first, false)) batch.refill();
            copies = batch.recs;
        });
}

static void in_turn_runs(benchmark::internal::Benchmark* b) {
    b->Arg(1024)->Arg(262144)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Seal_RecordOverBare)->Apply(in_turn_runs);
BENCHMARK(BM_Open_RecordOverBare)->Apply(in_turn_runs);
BENCHMARK(BM_Seal_BareGcm)->Apply(record_runs);
BENCHMARK(BM_Seal_Record)->Apply(record_runs);
BENCHMARK(BM_Seal_RecordInto)->Apply(record_runs);
BENCHMARK(BM_Open_BareGcm)->Apply(record_runs);
BENCHMARK(BM_Open_Record)->Apply(record_runs);
BENCHMARK(BM_Open_RecordInPlace)->Apply(record_runs);
