// The phone's side of the keys, derivations and sealed records. HKDF is
// composed here from HMAC as the protocol describes it, independently of the
// server's choice of primitive.
#pragma once

#include "phone_wire.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

namespace peer {

namespace label {
inline constexpr std::string_view salt = "torvi-kd", pair = "pair", code = "pin", link = "link",
                                  udp = "udpk", phone_proof = "phoneproof", pc_proof = "pcproof",
                                  phone_confirm = "phone-confirm", pc_confirm = "pc-confirm";
}

inline constexpr std::uint32_t role_phone = 1;
inline constexpr std::uint32_t role_pc = 2;

B32 sha256(View data);
B32 hmac(View key, std::initializer_list<View> parts);
// Extract with the salt label, then one expand block over info ‖ 0x01.
B32 hkdf(const B32& ikm, std::initializer_list<View> info);
B16 first16(const B32& d);

struct PhoneKeys {
    B32 secret{};
    B32 public_key{};
};
PhoneKeys make_keys();
PhoneKeys keys_from(const B32& secret);
// X25519; nullopt when OpenSSL refuses the point.
std::optional<B32> agree(const B32& secret, const B32& peer_public);
B16 device_id(const B32& public_key);

struct Pairing {
    B32 pair_key{};
    std::uint32_t code = 0;
};
Pairing derive_pairing(const B32& shared, const B32& pc_public, const B32& phone_public);

B16 phone_confirmation(const B32& pair_key);
B16 pc_confirmation(const B32& pair_key);
B32 link_key(const B32& pair_key, const B16& phone_nonce, const B16& pc_nonce);
B16 phone_proof(const B32& link_key);
B16 pc_proof(const B32& link_key);
B32 udp_key(const B32& pair_key, const B16& token);

// Appends the 49-byte session-start trailer: 0x41, id, token, MAC.
Bytes with_session_trailer(Bytes datagram, const B16& phone_id, const B16& token, const B32& pair_key);

// A record sealed with any role and counter, for forging test cases.
Bytes seal_raw(const B32& key, std::uint32_t role, std::uint64_t counter, std::uint8_t kind, View data);
// Opens a record sealed with `role`; no replay check.
std::optional<std::pair<std::uint8_t, Bytes>> open_raw(const B32& key, std::uint32_t role, View record);

// The phone's cipher: seals with role 1 from counter 1, opens the PC's
// records (role 2) only with rising counters.
class PhoneCipher {
public:
    explicit PhoneCipher(const B32& key) : key_(key) {}
    Bytes seal(std::uint8_t kind, View data) { return seal_raw(key_, role_phone, ++sent_, kind, data); }
    std::optional<std::pair<std::uint8_t, Bytes>> open(View record);
    std::uint64_t sent() const { return sent_; }

private:
    B32 key_;
    std::uint64_t sent_ = 0;
    std::uint64_t last_ = 0;
};

}  // namespace peer
