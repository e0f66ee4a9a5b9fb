#include "link/security_trailer.hpp"

#include <algorithm>

namespace torvi::security {

TrailerResult check_session_trailer(ByteView d, const std::optional<Id16>& current_token, SecurityStore& store,
                                    StoreClock::time_point now) {
    TrailerResult r;
    if (d.size() <= 62 || d[d.size() - trailer_size] != trailer_marker) return r;
    const std::size_t at = d.size() - trailer_size;
    Id16 id{}, token{};
    Mac16 proof{};
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(at + 1), 16, id.begin());
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(at + 17), 16, token.begin());
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(at + 33), 16, proof.begin());
    r.check = TrailerCheck::UnknownPhone;
    const auto* phone = find_phone(store, id);
    if (!phone) return r;
    const auto mac = session_start_mac(phone->key, d.first(at), token);
    if (!ct_eq16(mac, proof)) return r;
    // A proved token is spent at once: a second start with it would get a
    // second cipher under the same key from counter zero.
    const bool own = current_token && *current_token == token;
    if (!own && !take_token(store, token, now)) {
        r.check = TrailerCheck::UnknownToken;
        return r;
    }
    r.check = TrailerCheck::Accepted;
    r.phone_name = phone->name;
    r.pair_key = phone->key;
    r.token = token;
    return r;
}

}  // namespace torvi::security
