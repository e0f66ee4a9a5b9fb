// The trailer of a session start: which paired phone it names and whether
// its proof over a pending token holds.
#pragma once

#include "link/protocol.hpp"
#include "link/security.hpp"
#include "link/security_store.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace torvi::security {

// Why a session start was not accepted; the numbers are the refusal reasons.
enum class TrailerCheck : std::uint8_t { Accepted = 0, Absent = 1, UnknownPhone = 2, UnknownToken = 3 };

struct TrailerResult {
    TrailerCheck check = TrailerCheck::Absent;
    std::string phone_name;
    Key32 pair_key{};
    Id16 token{};
};

inline constexpr std::size_t trailer_size = 49;
inline constexpr std::uint8_t trailer_marker = 0x41;

// Checks the session-start trailer against the store; a pending token that
// proves itself is used up, the session's own token stays good for re-sends.
TrailerResult check_session_trailer(ByteView datagram, const std::optional<Id16>& current_token, SecurityStore& store,
                                    StoreClock::time_point now);

}  // namespace torvi::security
