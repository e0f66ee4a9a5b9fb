// Keys, derivations, proofs and sealed records.
//
// Every secret a phone and the PC share comes from one X25519 agreement made
// at pairing; this module derives the pair key, the six-digit code, the
// session keys and the 16-byte proofs from it, and seals and opens the
// AES-256-GCM records that carry everything after authentication. All
// primitives are OpenSSL 3's.
#pragma once

#include "link/protocol.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;

namespace torvi::security {

using protocol::ByteView;
using protocol::Bytes;

using Key32 = std::array<std::uint8_t, 32>;
using Digest32 = std::array<std::uint8_t, 32>;
using Id16 = std::array<std::uint8_t, 16>;
using Mac16 = std::array<std::uint8_t, 16>;

template <std::size_t N>
ByteView view(const std::array<std::uint8_t, N>& a) {
    return {a.data(), a.size()};
}

// The fixed labels mixed into the derivations; the phone app holds the same.
namespace labels {
inline constexpr std::string_view hkdf_salt = "torvi-kd";
inline constexpr std::string_view pair = "pair";
inline constexpr std::string_view code = "pin";
inline constexpr std::string_view link = "link";
inline constexpr std::string_view udp_session = "udpk";
inline constexpr std::string_view phone_proof = "phoneproof";
inline constexpr std::string_view pc_proof = "pcproof";
inline constexpr std::string_view phone_confirmation = "phone-confirm";
inline constexpr std::string_view pc_confirmation = "pc-confirm";
}  // namespace labels

// ---- System random source ---------------------------------------------------

// Stops the process with the text: for failures the system must never go on
// from (no random bytes, a cipher that cannot run).
[[noreturn]] void fatal(std::string_view text);

// Fills the buffer from the kernel's random source (OpenSSL's as a fallback);
// never returns with fewer or weaker bytes: "OS random" is fatal.
void fill_random(std::span<std::uint8_t> out);

template <std::size_t N>
std::array<std::uint8_t, N> random_array() {
    std::array<std::uint8_t, N> a{};
    fill_random(a);
    return a;
}

// ---- Identity -------------------------------------------------------------

// The standard X25519 clamping; applied on every use, never stored.
Key32 clamp(const Key32& secret);

// The secret is kept exactly as drawn; the public key is X25519 of its clamped
// copy with the base point.
struct KeyPair {
    Key32 secret{};
    Key32 public_key{};
};

KeyPair key_pair_from_secret(const Key32& secret);
KeyPair generate_key_pair();

// OpenSSL reads its configuration and looks up its implementations on first
// use, some milliseconds; this does that once, from any thread.
void load_crypto();

enum class CryptoError {
    // The peer's key is a small-order point: the agreement is all zeros.
    InvalidKey,
};

// X25519(clamped secret, peer public key).
std::expected<Key32, CryptoError> x25519(const Key32& secret, const Key32& peer_public);

// Device id: the first 16 bytes of SHA-256 of a public key.
Id16 device_id(const Key32& public_key);
Id16 key_id(const KeyPair& pair);

// ---- Hashes and derivations -------------------------------------------------

Digest32 sha256(ByteView data);

// HMAC-SHA256 over the concatenation of the parts; a part may be empty.
Digest32 hmac_sha256(ByteView key, std::span<const ByteView> parts);
Digest32 hmac_sha256(ByteView key, std::initializer_list<ByteView> parts);

// RFC 5869 HKDF-SHA256 with any salt and length (at most 255 × 32).
Bytes hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::size_t length);

// The system's HKDF: salt = the HKDF salt label, info = the three parts in
// order, one 32-byte block.
Key32 hkdf(const Key32& ikm, ByteView info1, ByteView info2, ByteView info3);

struct PairingKeys {
    Key32 pair_key{};
    std::uint32_t code = 0;  // 0..999,999
};

// The PC's public key always comes before the phone's.
PairingKeys derive_pairing(const Key32& shared_secret, const Key32& pc_public,
                           const Key32& phone_public);

// Six digits with leading zeros: 4711 -> "004711".
std::string pairing_code_text(std::uint32_t code);

// All 16 bytes compared in one pass, whatever differs first.
bool ct_eq16(std::span<const std::uint8_t, 16> a, std::span<const std::uint8_t, 16> b);

Mac16 first16(const Digest32& d);

Mac16 phone_confirmation(const Key32& pair_key);
Mac16 pc_confirmation(const Key32& pair_key);

Key32 link_session_key(const Key32& pair_key, const Id16& phone_nonce, const Id16& pc_nonce);
Mac16 phone_proof(const Key32& link_session_key);
Mac16 pc_proof(const Key32& link_session_key);

Key32 udp_session_key(const Key32& pair_key, const Id16& token);
// MAC of a session start: over the datagram without its 49-byte trailer,
// then the token.
Mac16 session_start_mac(const Key32& pair_key, ByteView datagram_without_trailer,
                        const Id16& token);

// ---- Sealed records ---------------------------------------------------------

enum class Role : std::uint8_t { Phone = 1, Pc = 2 };

inline constexpr std::size_t record_head = 12;  // header + counter, also the AAD
inline constexpr std::size_t tag_size = 16;
inline constexpr std::size_t record_overhead = record_head + 1 + tag_size;  // 29
inline constexpr std::size_t record_size(std::size_t data_len) { return record_overhead + data_len; }

// AES-256-GCM state for one session key: the key schedule is made once, each
// record only sets its nonce. Owned and used by one thread; movable only.
class SessionCipher {
public:
    SessionCipher(const Key32& key, Role role);
    SessionCipher(SessionCipher&&) noexcept;
    SessionCipher& operator=(SessionCipher&&) noexcept;
    ~SessionCipher();

    Role role() const { return role_; }
    // Records are opened with the other side's role.
    Role peer_role() const { return role_ == Role::Pc ? Role::Phone : Role::Pc; }
    std::uint64_t send_counter() const { return send_counter_; }
    std::uint64_t highest_received() const { return highest_; }
    std::uint64_t replay_window() const { return window_; }

private:
    struct CtxFree {
        void operator()(evp_cipher_ctx_st* c) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, CtxFree> enc_;
    std::unique_ptr<evp_cipher_ctx_st, CtxFree> dec_;
    std::uint64_t send_counter_ = 0;
    std::uint64_t highest_ = 0;
    std::uint64_t window_ = 0;
    Role role_ = Role::Pc;

    friend void seal_record_into(SessionCipher&, std::uint8_t, ByteView, std::span<std::uint8_t>);
    friend struct OpenAccess;
};

// A PC-side cipher: seals with role 2, opens records of role 1.
SessionCipher new_cipher(const Key32& key);

// Seals kind and data as the next record (counter + 1).
Bytes seal_record(SessionCipher& cipher, std::uint8_t kind, ByteView data);
// The same into a caller's buffer of exactly record_size(data.size()) bytes,
// for senders that reuse one buffer. A buffer of another size is a bug: fatal.
void seal_record_into(SessionCipher& cipher, std::uint8_t kind, ByteView data,
                      std::span<std::uint8_t> out);

// One framed record for a stream: seals it as the next record, puts the u32
// little-endian length in front and writes both with one call of
// out.write_all, reusing `buffer`.
template <class Writer>
auto write_record(Writer& out, Bytes& buffer, SessionCipher& cipher, std::uint8_t kind, ByteView data) {
    const std::size_t size = record_size(data.size());
    buffer.resize(4 + size);
    for (std::size_t i = 0; i < 4; ++i) buffer[i] = static_cast<std::uint8_t>(size >> (8 * i));
    seal_record_into(cipher, kind, data, std::span(buffer).subspan(4));
    return out.write_all(buffer);
}

// Every cause (short, wrong type, counter 0, too old, repeat, bad tag) gives
// the same answer, and leaves the cipher exactly as it was.
enum class OpenError { Rejected };

struct OpenedRecord {
    std::uint8_t kind = 0;
    Bytes data;
};

struct OpenedView {
    std::uint8_t kind = 0;
    std::span<const std::uint8_t> data;  // inside the caller's buffer
};

std::expected<OpenedRecord, OpenError> open_record(SessionCipher& cipher, ByteView record);
// Decrypts inside the buffer (which holds garbage after a rejection); the
// data view points into it.
std::expected<OpenedView, OpenError> open_record_in_place(SessionCipher& cipher,
                                                          std::span<std::uint8_t> record);

}  // namespace torvi::security
