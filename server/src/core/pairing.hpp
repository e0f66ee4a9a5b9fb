// Pairing on the core thread: the store of paired phones and this PC's
// identity, the tokens discovery hands out, the check of a session's proof,
// and the window's answer to a pairing request of the TCP listener.
#pragma once

#include "base/chan.hpp"
#include "link/protocol.hpp"
#include "link/security.hpp"
#include "link/security_pairing.hpp"
#include "link/security_store.hpp"
#include "link/security_trailer.hpp"
#include "platform/udp.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvi::main {

class Pairing {
public:
    using Clock = std::chrono::steady_clock;

    explicit Pairing(std::shared_ptr<security::SharedStore> store);

    // This PC's key id and a fresh token for a Discover from `from`; the
    // paired session's own Discovers keep their head start.
    std::pair<security::Id16, security::Id16> discovery(const platform::SockAddr& from, bool from_paired_session,
                                                        Clock::time_point now);
    // The proof at the end of a session start, against the token the
    // session already holds (none for a new one).
    security::TrailerResult check(protocol::ByteView d, const std::optional<security::Id16>& current,
                                  const platform::SockAddr& from, Clock::time_point now);
    // Every phone is refused from now on; the store's write goes to the file
    // writer, and its result comes back on `forgotten`.
    void forget_all();
    chan::Receiver<security::ForgetResult> forgotten;
    // What the store's load kept aside or left unwritten, for the window; once.
    std::vector<std::string> take_load_notices();
    // Whether a phone needs a paired session; the window's switch saves it.
    bool required = true;
    void set_required(bool on, bool debug);
    std::vector<std::string> paired_names() const;

    // The window's answer to the request on screen; one to a request that
    // ended or was replaced answers nothing.
    void answer(bool accept, std::uint32_t code, Clock::time_point now);
    bool request_pending(Clock::time_point now) const;

    // What the TCP listener and its pairing sessions share with the core.
    std::shared_ptr<security::PairingSlot> slot = std::make_shared<security::PairingSlot>();
    chan::Sender<security::PairingAnswer> answers;
    chan::Receiver<security::PairingOutcome> results;
    std::shared_ptr<chan::Receiver<security::PairingAnswer>> answers_rx;
    chan::Sender<security::PairingOutcome> results_tx;

private:
    std::shared_ptr<security::SharedStore> store_;
    chan::Sender<security::ForgetResult> forgotten_tx_;
    std::optional<std::pair<security::Key32, security::Id16>> pc_id_;  // the identity's public key and its id
};

}  // namespace torvi::main
