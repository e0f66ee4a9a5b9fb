#include "link/security_pairing.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/utf8_bytes.hpp"
#include "base/worker.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>

namespace torvi::security {

std::optional<PendingPairing> pending_pairing(const PairingRequest& r, PairClock::time_point now,
                                              std::chrono::seconds window) {
    if (!r.requested_at) return std::nullopt;
    // A clock that reads earlier than the request counts as no time passed.
    const auto passed =
        now < *r.requested_at ? std::chrono::seconds(0)
                              : std::chrono::duration_cast<std::chrono::seconds>(now - *r.requested_at);
    if (passed >= window) return std::nullopt;
    return PendingPairing{r.code, static_cast<std::uint32_t>((window - passed).count()), r.name};
}

std::string pairing_code_display(std::uint32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03u %03u", (code / 1000) % 1000, code % 1000);
    return buf;
}

std::optional<bool> await_pairing_answer(PairingSlot& slot, chan::Receiver<PairingAnswer>& answers, std::uint32_t code,
                                         const std::string& name, std::chrono::milliseconds window,
                                         const std::function<bool()>& phone_left,
                                         std::chrono::milliseconds probe_every) {
    const auto ring = [&slot] {
        std::shared_ptr<chan::Bell> bell;
        {
            std::lock_guard lk(slot.mu);
            bell = slot.bell;
        }
        if (bell) bell->ring();
    };
    {
        std::lock_guard lk(slot.mu);
        slot.request = {name, PairClock::now(), code};
    }
    ring();
    std::optional<bool> accepted;
    const auto deadline = PairClock::now() + window;
    for (;;) {
        const auto now = PairClock::now();
        if (now >= deadline) break;
        if (phone_left && phone_left()) break;
        const auto wait = phone_left ? std::min<PairClock::duration>(deadline - now, probe_every) : deadline - now;
        auto a = answers.recv_timeout(wait);
        if (!a) {
            if (a.error() == chan::RecvError::Timeout) continue;
            break;
        }
        if (a->code != code) continue;  // meant for a code the user saw before
        accepted = a->accept;
        break;
    }
    {
        std::lock_guard lk(slot.mu);
        slot.request = {};
    }
    ring();
    return accepted;
}

namespace {

// Reasons are kept in Portuguese and translated where they are shown.
constexpr std::string_view bad_key_text = i18n::tr_noop("chave inválida");
constexpr std::string_view refused_on_pc = i18n::tr_noop("recusado no PC");
constexpr std::string_view unanswered_on_pc = i18n::tr_noop("sem resposta no PC");
constexpr std::string_view refused_on_phone = i18n::tr_noop("recusado no celular");
constexpr std::string_view phone_hung_up = i18n::tr_noop("o celular saiu do pareamento");

std::uint64_t utc_seconds() {
    const auto t = std::time(nullptr);
    return t < 0 ? 0 : static_cast<std::uint64_t>(t);
}

}  // namespace

PairingHello parse_pairing_hello(std::span<const std::uint8_t, pairing_hello_size> head) {
    PairingHello h;
    std::copy_n(head.begin(), 32, h.phone_public.begin());
    std::copy_n(head.begin() + 32, 16, h.phone_id.begin());
    h.name_length = head[48];
    return h;
}

namespace {

// Every path out of the session; returns the reason text or the phone's name.
PairingOutcome run_session(platform::TcpStream& conn, PairingContext& ctx) {
    KeyPair pc;
    {
        std::lock_guard lk(ctx.store->mu);
        pc = key_pair_from_secret(ctx.store->store.identity.secret);
    }
    (void)conn.set_recv_timeout(ctx.limits.read_timeout);
    while (ctx.answers->try_recv()) {
    }

    std::array<std::uint8_t, pairing_hello_size> head{};
    if (auto r = conn.read_exact(head); !r) return {false, r.error()};
    const PairingHello hello = parse_pairing_hello(head);
    const Key32& phone_public = hello.phone_public;
    const Id16& phone_id = hello.phone_id;
    Bytes name_bytes(hello.name_length);
    if (auto r = conn.read_exact(name_bytes); !r) return {false, r.error()};
    const std::string name = utf8::from_utf8_lossy(ByteView(name_bytes));

    Bytes mine(pc.public_key.begin(), pc.public_key.end());
    const Id16 pc_id = device_id(pc.public_key);
    mine.insert(mine.end(), pc_id.begin(), pc_id.end());
    if (auto r = conn.write_all(mine); !r) return {false, r.error()};

    const auto shared = x25519(pc.secret, phone_public);
    if (!shared) return {false, std::string(bad_key_text)};
    const auto keys = derive_pairing(*shared, pc.public_key, phone_public);

    // The phone's own answer may come before the user's; what arrives while
    // the dialog is up is kept, and a phone that hangs up closes the dialog.
    std::array<std::uint8_t, 17> answer{};
    std::size_t early = 0;
    bool hung_up = false;
    const auto phone_left = [&] {
        if (early == answer.size()) return false;
        const auto r = conn.read_ready(std::span(answer).subspan(early));
        if (!r) return hung_up = true;
        early += *r;
        return false;
    };
    const std::optional<bool> user_answer =
        await_pairing_answer(*ctx.slot, *ctx.answers, keys.code, name, ctx.limits.answer_window, phone_left);
    const bool user_ok = user_answer.value_or(false);
    if (hung_up) return {false, std::string(phone_hung_up)};

    if (auto r = conn.read_exact(std::span(answer).subspan(early)); !r) return {false, r.error()};
    Mac16 their{};
    std::copy_n(answer.begin() + 1, 16, their.begin());
    const bool phone_ok = ct_eq16(their, phone_confirmation(keys.pair_key)) && answer[0] == 1;
    const bool paired = user_ok && phone_ok;

    Bytes result{static_cast<std::uint8_t>(paired ? 1 : 0)};
    const Mac16 conf = pc_confirmation(keys.pair_key);
    result.insert(result.end(), conf.begin(), conf.end());
    if (auto r = conn.write_all(result); !r) return {false, r.error()};

    if (!paired)
        return {false, std::string(user_ok ? refused_on_phone : user_answer ? refused_on_pc : unanswered_on_pc)};
    {
        std::lock_guard lk(ctx.store->mu);
        auto& phones = ctx.store->store.phones;
        // A phone paired again moves to the end, as the newest pairing.
        std::erase_if(phones, [&](const PairedPhone& p) { return p.id == phone_id; });
        phones.push_back(PairedPhone{name, phone_id, keys.pair_key, utc_seconds()});
    }
    // A failed save keeps the pairing in memory until the next save.
    if (auto saved = save_shared(*ctx.store); !saved)
        log::append("[SEC] pairing.bin não gravado: " + saved.error() + "; o pareamento vale até o programa fechar");
    return {true, name};
}

}  // namespace

void pairing_thread(platform::TcpStream conn, PairingContext ctx) {
    // Unauthenticated input: a failure ends this pairing alone, as a failed one.
    PairingOutcome out;
    worker::guarded(
        "torvi-pairing", [&] { out = run_session(conn, ctx); },
        [&](const std::string& what) { out = {false, i18n::fill(worker::worker_failed_text, what)}; }, false);
    if (auto peer = conn.peer_address()) out.peer = peer->ip_text();
    (void)ctx.outcomes.send(std::move(out));
    // Free before closing: a phone that retries as soon as it sees the close
    // must find the pairing free.
    ctx.busy->store(false);
    conn.close();
}

bool start_pairing(platform::TcpStream conn, PairingContext ctx) {
    auto busy = ctx.busy;
    try {
        std::thread([conn = std::move(conn), ctx = std::move(ctx)]() mutable {
            platform::set_thread_name("torvi-pairing");
            pairing_thread(std::move(conn), std::move(ctx));
        }).detach();
        return true;
    } catch (const std::system_error&) {
        // The connection went down with the thread object that never ran.
        busy->store(false);
        return false;
    }
}

}  // namespace torvi::security
