#include "link/security.hpp"

#include "platform/random.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace torvi::security {

using protocol::as_bytes;

void fatal(std::string_view text) {
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    std::abort();
}

namespace {

// OpenSSL takes lengths as int: long inputs go through in slices.
constexpr std::size_t evp_slice = std::size_t{1} << 30;

template <class Fn>
bool sliced(std::size_t len, Fn step) {
    for (std::size_t at = 0; at < len; at += evp_slice)
        if (!step(at, static_cast<int>(std::min(evp_slice, len - at)))) return false;
    return true;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Fetched once per process: the provider's best implementation (AES-NI and
// carry-less multiply where the processor has them) is chosen here.
EVP_MAC* hmac_algorithm() {
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac) fatal("HMAC");
    return mac;
}

EVP_KDF* hkdf_algorithm() {
    static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf) fatal("HKDF");
    return kdf;
}

const EVP_CIPHER* gcm_algorithm() {
    static EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!c) fatal("AES-256-GCM");
    return c;
}

// A non-null pointer for empty inputs, which OpenSSL may reject as "unset".
const std::uint8_t empty_byte = 0;
const std::uint8_t* ptr_or_empty(ByteView v) { return v.empty() ? &empty_byte : v.data(); }

}  // namespace

void fill_random(std::span<std::uint8_t> out) {
    if (out.empty() || platform::system_random(out)) return;
    if (out.size() <= 0x7FFFFFFF && RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return;
    fatal("OS random");
}

// ---- Identity -------------------------------------------------------------

Key32 clamp(const Key32& secret) {
    Key32 k = secret;
    k[0] &= 0xF8;
    k[31] &= 0x3F;
    k[31] |= 0x40;
    return k;
}

KeyPair key_pair_from_secret(const Key32& secret) {
    KeyPair kp;
    kp.secret = secret;
    const Key32 clamped = clamp(secret);
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, clamped.data(), clamped.size()));
    std::size_t len = kp.public_key.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), kp.public_key.data(), &len) != 1 || len != 32)
        fatal("X25519");
    return kp;
}

KeyPair generate_key_pair() { return key_pair_from_secret(random_array<32>()); }

void load_crypto() {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    (void)gcm_algorithm();
    (void)key_pair_from_secret(Key32{});
}

std::expected<Key32, CryptoError> x25519(const Key32& secret, const Key32& peer_public) {
    const Key32 clamped = clamp(secret);
    Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, clamped.data(), clamped.size()));
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()));
    if (!own || !peer) fatal("X25519");
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1) fatal("X25519");
    Key32 shared{};
    std::size_t len = shared.size();
    // OpenSSL refuses a small-order peer point, whose agreement is all zeros.
    if (EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != 32)
        return std::unexpected(CryptoError::InvalidKey);
    if (std::all_of(shared.begin(), shared.end(), [](std::uint8_t b) { return b == 0; }))
        return std::unexpected(CryptoError::InvalidKey);
    return shared;
}

Id16 device_id(const Key32& public_key) {
    const Digest32 d = sha256(view(public_key));
    Id16 id;
    std::copy_n(d.begin(), id.size(), id.begin());
    return id;
}

Id16 key_id(const KeyPair& pair) { return device_id(pair.public_key); }

// ---- Hashes and derivations -------------------------------------------------

Digest32 sha256(ByteView data) {
    Digest32 d{};
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestInit_ex2(ctx, EVP_sha256(), nullptr) == 1 &&
                    sliced(data.size(), [&](std::size_t at, int n) {
                        return EVP_DigestUpdate(ctx, data.data() + at, static_cast<std::size_t>(n)) == 1;
                    }) &&
                    EVP_DigestFinal_ex(ctx, d.data(), &len) == 1 && len == 32;
    EVP_MD_CTX_free(ctx);
    if (!ok) fatal("SHA-256");
    return d;
}

Digest32 hmac_sha256(ByteView key, std::span<const ByteView> parts) {
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(hmac_algorithm()));
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (!ctx || EVP_MAC_init(ctx.get(), ptr_or_empty(key), key.size(), params) != 1) fatal("HMAC");
    for (ByteView p : parts)
        if (!p.empty() && EVP_MAC_update(ctx.get(), p.data(), p.size()) != 1) fatal("HMAC");
    Digest32 out{};
    std::size_t len = 0;
    if (EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) != 1 || len != 32) fatal("HMAC");
    return out;
}

Digest32 hmac_sha256(ByteView key, std::initializer_list<ByteView> parts) {
    return hmac_sha256(key, std::span<const ByteView>(parts.begin(), parts.size()));
}

Bytes hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, std::size_t length) {
    if (length == 0 || length > 255 * 32) fatal("HKDF length");
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(hkdf_algorithm()));
    char digest[] = "SHA256";
    OSSL_PARAM params[5];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ptr_or_empty(ikm)), ikm.size());
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(ptr_or_empty(salt)), salt.size());
    if (!info.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size());
    params[n] = OSSL_PARAM_construct_end();
    Bytes out(length);
    if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) fatal("HKDF");
    return out;
}

Key32 hkdf(const Key32& ikm, ByteView info1, ByteView info2, ByteView info3) {
    Bytes info;
    info.reserve(info1.size() + info2.size() + info3.size());
    protocol::put_bytes(info, info1);
    protocol::put_bytes(info, info2);
    protocol::put_bytes(info, info3);
    const Bytes okm = hkdf_sha256(as_bytes(labels::hkdf_salt), view(ikm), info, 32);
    Key32 k;
    std::copy(okm.begin(), okm.end(), k.begin());
    return k;
}

PairingKeys derive_pairing(const Key32& shared_secret, const Key32& pc_public,
                           const Key32& phone_public) {
    PairingKeys out;
    out.pair_key = hkdf(shared_secret, as_bytes(labels::pair), view(pc_public), view(phone_public));
    const Key32 t = hkdf(shared_secret, as_bytes(labels::code), view(pc_public), view(phone_public));
    // The one big-endian number between PC and phone.
    const std::uint32_t be = (std::uint32_t{t[0]} << 24) | (std::uint32_t{t[1]} << 16) |
                             (std::uint32_t{t[2]} << 8) | std::uint32_t{t[3]};
    out.code = be % 1000000;
    return out;
}

std::string pairing_code_text(std::uint32_t code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(code % 1000000));
    return buf;
}

bool ct_eq16(std::span<const std::uint8_t, 16> a, std::span<const std::uint8_t, 16> b) {
    return CRYPTO_memcmp(a.data(), b.data(), 16) == 0;
}

Mac16 first16(const Digest32& d) {
    Mac16 m;
    std::copy_n(d.begin(), m.size(), m.begin());
    return m;
}

Mac16 phone_confirmation(const Key32& pair_key) {
    return first16(hmac_sha256(view(pair_key), {as_bytes(labels::phone_confirmation)}));
}

Mac16 pc_confirmation(const Key32& pair_key) {
    return first16(hmac_sha256(view(pair_key), {as_bytes(labels::pc_confirmation)}));
}

Key32 link_session_key(const Key32& pair_key, const Id16& phone_nonce, const Id16& pc_nonce) {
    return hkdf(pair_key, as_bytes(labels::link), view(phone_nonce), view(pc_nonce));
}

Mac16 phone_proof(const Key32& session_key) {
    return first16(hmac_sha256(view(session_key), {as_bytes(labels::phone_proof)}));
}

Mac16 pc_proof(const Key32& session_key) {
    return first16(hmac_sha256(view(session_key), {as_bytes(labels::pc_proof)}));
}

Key32 udp_session_key(const Key32& pair_key, const Id16& token) {
    return hmac_sha256(view(pair_key), {as_bytes(labels::udp_session), view(token)});
}

Mac16 session_start_mac(const Key32& pair_key, ByteView datagram_without_trailer, const Id16& token) {
    return first16(hmac_sha256(view(pair_key), {datagram_without_trailer, view(token)}));
}

// ---- Sealed records ---------------------------------------------------------

namespace {

// AES-GCM's limit on one plaintext: 2^39 − 256 bits.
constexpr std::uint64_t gcm_max_plaintext = (std::uint64_t{1} << 36) - 32;

std::array<std::uint8_t, 12> nonce_for(Role role, std::uint64_t counter) {
    std::array<std::uint8_t, 12> n{};
    n[0] = static_cast<std::uint8_t>(role);  // u32 LE: the upper three bytes stay 0
    for (int i = 0; i < 8; ++i) n[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter >> (8 * i));
    return n;
}

EVP_CIPHER_CTX* keyed_ctx(const Key32& key, bool encrypt) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    const int ok = c ? (encrypt ? EVP_EncryptInit_ex2(c, gcm_algorithm(), key.data(), nullptr, nullptr)
                                : EVP_DecryptInit_ex2(c, gcm_algorithm(), key.data(), nullptr, nullptr))
                     : 0;
    if (ok != 1) fatal("AES-256-GCM");
    return c;
}

}  // namespace

void SessionCipher::CtxFree::operator()(evp_cipher_ctx_st* c) const { EVP_CIPHER_CTX_free(c); }

SessionCipher::SessionCipher(const Key32& key, Role role)
    : enc_(keyed_ctx(key, true)), dec_(keyed_ctx(key, false)), role_(role) {}
SessionCipher::SessionCipher(SessionCipher&&) noexcept = default;
SessionCipher& SessionCipher::operator=(SessionCipher&&) noexcept = default;
SessionCipher::~SessionCipher() = default;

SessionCipher new_cipher(const Key32& key) { return SessionCipher(key, Role::Pc); }

void seal_record_into(SessionCipher& c, std::uint8_t kind, ByteView data, std::span<std::uint8_t> out) {
    if (out.size() != record_size(data.size()) || data.size() + 1 > gcm_max_plaintext) fatal("seal");
    const std::uint64_t counter = ++c.send_counter_;
    out[0] = protocol::header_letter_0;
    out[1] = protocol::header_letter_1;
    out[2] = protocol::protocol_version;
    out[3] = static_cast<std::uint8_t>(protocol::PacketType::Sealed);
    for (int i = 0; i < 8; ++i) out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter >> (8 * i));

    EVP_CIPHER_CTX* ctx = c.enc_.get();
    const auto nonce = nonce_for(c.role_, counter);
    std::uint8_t* ct = out.data() + record_head;
    int len = 0;
    const bool ok =
        EVP_EncryptInit_ex2(ctx, nullptr, nullptr, nonce.data(), nullptr) == 1 &&
        EVP_EncryptUpdate(ctx, nullptr, &len, out.data(), static_cast<int>(record_head)) == 1 &&
        EVP_EncryptUpdate(ctx, ct, &len, &kind, 1) == 1 &&
        sliced(data.size(), [&](std::size_t at, int n) {
            return EVP_EncryptUpdate(ctx, ct + 1 + at, &len, data.data() + at, n) == 1;
        }) &&
        EVP_EncryptFinal_ex(ctx, ct + 1 + data.size(), &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag_size),
                            ct + 1 + data.size()) == 1;
    if (!ok) fatal("seal");
}

Bytes seal_record(SessionCipher& c, std::uint8_t kind, ByteView data) {
    Bytes out(record_size(data.size()));
    seal_record_into(c, kind, data, out);
    return out;
}

struct OpenAccess {
    // Steps 1-4: every check that needs no key; the counter when they pass.
    static std::optional<std::uint64_t> precheck(const SessionCipher& c, ByteView rec) {
        if (rec.size() < record_overhead) return std::nullopt;
        if (rec[3] != static_cast<std::uint8_t>(protocol::PacketType::Sealed)) return std::nullopt;
        const std::uint64_t counter = protocol::get_u64(rec, 4);
        if (counter == 0) return std::nullopt;
        if (counter > c.highest_) return counter;
        const std::uint64_t age = c.highest_ - counter;
        if (age >= 64 || (c.window_ >> age) & 1) return std::nullopt;
        return counter;
    }

    // Decrypts the kind byte and the data to the two outputs (which may alias
    // the record) and checks the tag.
    static bool decrypt(SessionCipher& c, ByteView rec, std::uint64_t counter, std::uint8_t* kind_out,
                        std::uint8_t* data_out) {
        EVP_CIPHER_CTX* ctx = c.dec_.get();
        const auto nonce = nonce_for(c.peer_role(), counter);
        const std::size_t data_len = rec.size() - record_overhead;
        const std::uint8_t* ct = rec.data() + record_head;
        std::array<std::uint8_t, tag_size> tag;
        std::copy_n(rec.end() - tag_size, tag_size, tag.begin());
        int len = 0;
        std::uint8_t tail[16];
        return EVP_DecryptInit_ex2(ctx, nullptr, nullptr, nonce.data(), nullptr) == 1 &&
               EVP_DecryptUpdate(ctx, nullptr, &len, rec.data(), static_cast<int>(record_head)) == 1 &&
               EVP_DecryptUpdate(ctx, kind_out, &len, ct, 1) == 1 &&
               sliced(data_len, [&](std::size_t at, int n) {
                   return EVP_DecryptUpdate(ctx, data_out + at, &len, ct + 1 + at, n) == 1;
               }) &&
               EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag_size), tag.data()) == 1 &&
               EVP_DecryptFinal_ex(ctx, tail, &len) == 1;  // compares the tag in constant time
    }

    // Step 6: only after the tag checked.
    static void accept(SessionCipher& c, std::uint64_t counter) {
        if (counter > c.highest_) {
            const std::uint64_t shift = counter - c.highest_;
            c.window_ = shift >= 64 ? 0 : c.window_ << shift;
            c.window_ |= 1;
            c.highest_ = counter;
        } else {
            c.window_ |= std::uint64_t{1} << (c.highest_ - counter);
        }
    }
};

std::expected<OpenedRecord, OpenError> open_record(SessionCipher& c, ByteView rec) {
    const auto counter = OpenAccess::precheck(c, rec);
    if (!counter) return std::unexpected(OpenError::Rejected);
    OpenedRecord r;
    r.data.resize(rec.size() - record_overhead);
    if (!OpenAccess::decrypt(c, rec, *counter, &r.kind, r.data.data()))
        return std::unexpected(OpenError::Rejected);
    OpenAccess::accept(c, *counter);
    return r;
}

std::expected<OpenedView, OpenError> open_record_in_place(SessionCipher& c, std::span<std::uint8_t> rec) {
    const auto counter = OpenAccess::precheck(c, rec);
    if (!counter) return std::unexpected(OpenError::Rejected);
    std::uint8_t* plain = rec.data() + record_head;
    if (!OpenAccess::decrypt(c, rec, *counter, plain, plain + 1)) return std::unexpected(OpenError::Rejected);
    OpenAccess::accept(c, *counter);
    return OpenedView{plain[0], std::span<const std::uint8_t>(plain + 1, rec.size() - record_overhead)};
}

}  // namespace torvi::security
