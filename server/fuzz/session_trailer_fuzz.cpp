// A session start's trailer, read before anyone is authenticated: any
// datagram gives a reason, and a proof over a pending token is good once.
#include "link/security_trailer.hpp"

#include <cstdlib>

namespace sec = torvi::security;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const sec::PairedPhone phone{"Pixel", sec::Id16{1, 2, 3}, sec::Key32{4, 5, 6}, 1};
    sec::SecurityStore store;
    store.phones.push_back(phone);
    const auto now = sec::StoreClock::time_point{} + std::chrono::seconds(1000);
    const auto token = sec::issue_token(store, torvi::platform::SockAddr::loopback(40000), now);
    const sec::ByteView d(data, size);

    const auto r = sec::check_session_trailer(d, std::nullopt, store, now);
    if (r.check == sec::TrailerCheck::Accepted && (r.phone_name != phone.name || r.pair_key != phone.key)) std::abort();

    // The same bytes with a true trailer: accepted once, then the token is spent.
    sec::Bytes start(d.begin(), d.end());
    start.push_back(sec::trailer_marker);
    start.insert(start.end(), phone.id.begin(), phone.id.end());
    start.insert(start.end(), token.begin(), token.end());
    const auto mac = sec::session_start_mac(phone.key, sec::ByteView(start.data(), size), token);
    start.insert(start.end(), mac.begin(), mac.end());
    const bool long_enough = start.size() > 62;
    const auto first = sec::check_session_trailer(start, std::nullopt, store, now);
    if (long_enough && r.check != sec::TrailerCheck::Accepted &&
        (first.check != sec::TrailerCheck::Accepted || first.token != token))
        std::abort();
    if (sec::check_session_trailer(start, std::nullopt, store, now).check == sec::TrailerCheck::Accepted) std::abort();
    // The session's own token stays good for re-sends.
    if (long_enough && sec::check_session_trailer(start, token, store, now).check != sec::TrailerCheck::Accepted)
        std::abort();
    return 0;
}
