// Pairing a new phone: an X25519 agreement over one TCP connection, a
// six-digit code the user compares on both screens, and confirmations both
// ways before the phone is stored.
#pragma once

#include "base/chan.hpp"
#include "link/security_store.hpp"
#include "platform/net.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace torvi::security {

using PairClock = std::chrono::steady_clock;

// The pairing waiting for the user's answer; empty while none waits.
struct PairingRequest {
    std::string name;
    std::optional<PairClock::time_point> requested_at;
    std::uint32_t code = 0;
};

struct PairingSlot {
    std::mutex mu;
    PairingRequest request;
    std::shared_ptr<chan::Bell> bell;  // rung when a request comes or ends
};

// The user's answer names the code it answers: a click meant for one request
// must never confirm the next one.
struct PairingAnswer {
    std::uint32_t code = 0;
    bool accept = false;
};

// The phone's opening: its public key, its id and the length of the name
// that follows.
inline constexpr std::size_t pairing_hello_size = 49;
struct PairingHello {
    Key32 phone_public{};
    Id16 phone_id{};
    std::size_t name_length = 0;
};
PairingHello parse_pairing_hello(std::span<const std::uint8_t, pairing_hello_size> head);

struct PairingOutcome {
    bool paired = false;
    std::string text;  // the phone's name when paired, else the reason
    std::string peer = {};  // the connection's address, without port
};

struct PairingLimits {
    std::chrono::milliseconds read_timeout{70'000};
    std::chrono::milliseconds answer_window{60'000};
};

// What the window shows of a pending request.
struct PendingPairing {
    std::uint32_t code = 0;
    std::uint32_t seconds_left = 0;
    std::string name;
};
std::optional<PendingPairing> pending_pairing(const PairingRequest& r, PairClock::time_point now,
                                              std::chrono::seconds window = std::chrono::seconds(60));

// "004 711": two zero-padded groups of three.
std::string pairing_code_display(std::uint32_t code);

struct PairingContext {
    std::shared_ptr<SharedStore> store;
    std::shared_ptr<PairingSlot> slot;
    // One session at a time reads it, guarded by `busy`.
    std::shared_ptr<chan::Receiver<PairingAnswer>> answers;
    chan::Sender<PairingOutcome> outcomes;
    std::shared_ptr<std::atomic<bool>> busy;
    PairingLimits limits;
};

// Publishes the request, waits for an answer to this code, empties the slot;
// none when nobody answered within `window`. `phone_left`, asked every
// `probe_every` while no answer has come, ends the wait early (unanswered)
// when it says the phone went away.
std::optional<bool> await_pairing_answer(PairingSlot& slot, chan::Receiver<PairingAnswer>& answers, std::uint32_t code,
                                         const std::string& name, std::chrono::milliseconds window,
                                         const std::function<bool()>& phone_left = {},
                                         std::chrono::milliseconds probe_every = std::chrono::milliseconds(250));

// One pairing session on the connection after its preamble; reports its
// outcome, clears `busy` and closes the connection whatever happens.
void pairing_thread(platform::TcpStream conn, PairingContext ctx);

// Starts pairing_thread on a thread of its own; when that cannot start, the
// connection is closed and `busy` cleared.
bool start_pairing(platform::TcpStream conn, PairingContext ctx);

}  // namespace torvi::security
