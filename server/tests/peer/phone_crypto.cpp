#include "phone_crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace peer {

namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "peer crypto failure: %s\n", what);
    std::abort();
}

}  // namespace

B32 sha256(View data) {
    B32 out{};
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr) != 1) die("sha256");
    return out;
}

B32 hmac(View key, std::initializer_list<View> parts) {
    Bytes msg;
    for (View p : parts) msg.insert(msg.end(), p.begin(), p.end());
    B32 out{};
    std::size_t n = 0;
    static const std::uint8_t none = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.empty() ? &none : key.data(), key.size(),
                   msg.empty() ? &none : msg.data(), msg.size(), out.data(), out.size(), &n) ||
        n != 32)
        die("hmac");
    return out;
}

B32 hkdf(const B32& ikm, std::initializer_list<View> info) {
    const B32 prk = hmac(bytes_of(label::salt), {ikm});
    Bytes all;
    for (View p : info) all.insert(all.end(), p.begin(), p.end());
    all.push_back(0x01);
    return hmac(prk, {all});
}

B16 first16(const B32& d) {
    B16 o;
    std::memcpy(o.data(), d.data(), 16);
    return o;
}

PhoneKeys keys_from(const B32& secret) {
    PhoneKeys k;
    k.secret = secret;
    EVP_PKEY* p = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), 32);
    std::size_t n = 32;
    if (!p || EVP_PKEY_get_raw_public_key(p, k.public_key.data(), &n) != 1) die("x25519 key");
    EVP_PKEY_free(p);
    return k;
}

PhoneKeys make_keys() {
    B32 s;
    if (RAND_bytes(s.data(), 32) != 1) die("random");
    return keys_from(s);
}

std::optional<B32> agree(const B32& secret, const B32& peer_public) {
    EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), 32);
    EVP_PKEY* other = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), 32);
    EVP_PKEY_CTX* ctx = own ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
    B32 out{};
    std::size_t n = 32;
    const bool ok = ctx && other && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, other) == 1 &&
                    EVP_PKEY_derive(ctx, out.data(), &n) == 1 && n == 32;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(other);
    EVP_PKEY_free(own);
    if (!ok) return std::nullopt;
    return out;
}

B16 device_id(const B32& public_key) { return first16(sha256(public_key)); }

Pairing derive_pairing(const B32& shared, const B32& pc_public, const B32& phone_public) {
    Pairing p;
    p.pair_key = hkdf(shared, {bytes_of(label::pair), pc_public, phone_public});
    const B32 t = hkdf(shared, {bytes_of(label::code), pc_public, phone_public});
    p.code = ((std::uint32_t{t[0]} << 24) | (std::uint32_t{t[1]} << 16) | (std::uint32_t{t[2]} << 8) | t[3]) %
             1000000u;
    return p;
}

B16 phone_confirmation(const B32& k) { return first16(hmac(k, {bytes_of(label::phone_confirm)})); }
B16 pc_confirmation(const B32& k) { return first16(hmac(k, {bytes_of(label::pc_confirm)})); }
B32 link_key(const B32& k, const B16& phone_nonce, const B16& pc_nonce) {
    return hkdf(k, {bytes_of(label::link), phone_nonce, pc_nonce});
}
B16 phone_proof(const B32& k) { return first16(hmac(k, {bytes_of(label::phone_proof)})); }
B16 pc_proof(const B32& k) { return first16(hmac(k, {bytes_of(label::pc_proof)})); }
B32 udp_key(const B32& k, const B16& token) { return hmac(k, {bytes_of(label::udp), token}); }

Bytes with_session_trailer(Bytes d, const B16& phone_id, const B16& token, const B32& pair_key) {
    const B16 mac = first16(hmac(pair_key, {d, token}));
    d.push_back(0x41);
    d.insert(d.end(), phone_id.begin(), phone_id.end());
    d.insert(d.end(), token.begin(), token.end());
    d.insert(d.end(), mac.begin(), mac.end());
    return d;
}

namespace {

std::array<std::uint8_t, 12> iv_of(std::uint32_t role, std::uint64_t counter) {
    Bytes b;
    le32(b, role);
    le64(b, counter);
    std::array<std::uint8_t, 12> iv;
    std::memcpy(iv.data(), b.data(), 12);
    return iv;
}

}  // namespace

// A fresh context per record: the simplest correct use of the cipher.
Bytes seal_raw(const B32& key, std::uint32_t role, std::uint64_t counter, std::uint8_t kind, View data) {
    Bytes rec = msg(type::sealed);
    le64(rec, counter);
    Bytes plain{kind};
    plain.insert(plain.end(), data.begin(), data.end());
    rec.resize(12 + plain.size() + 16);
    const auto iv = iv_of(role, counter);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    const bool ok = c && EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), iv.data()) == 1 &&
                    EVP_EncryptUpdate(c, nullptr, &n, rec.data(), 12) == 1 &&
                    EVP_EncryptUpdate(c, rec.data() + 12, &n, plain.data(), static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(c, rec.data() + 12 + plain.size(), &n) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, rec.data() + 12 + plain.size()) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok) die("seal");
    return rec;
}

std::optional<std::pair<std::uint8_t, Bytes>> open_raw(const B32& key, std::uint32_t role, View rec) {
    if (rec.size() < 29 || !is_msg(rec, type::sealed)) return std::nullopt;
    const auto iv = iv_of(role, rd64(rec, 4));
    Bytes plain(rec.size() - 28);
    Bytes tag(rec.end() - 16, rec.end());
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    const bool ok = c && EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), iv.data()) == 1 &&
                    EVP_DecryptUpdate(c, nullptr, &n, rec.data(), 12) == 1 &&
                    EVP_DecryptUpdate(c, plain.data(), &n, rec.data() + 12, static_cast<int>(plain.size())) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(c, plain.data() + plain.size(), &n) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok) return std::nullopt;
    return std::pair{plain[0], Bytes(plain.begin() + 1, plain.end())};
}

std::optional<std::pair<std::uint8_t, Bytes>> PhoneCipher::open(View rec) {
    if (rec.size() < 29) return std::nullopt;
    const std::uint64_t c = rd64(rec, 4);
    if (c <= last_) return std::nullopt;
    auto r = open_raw(key_, role_pc, rec);
    if (r) last_ = c;
    return r;
}

}  // namespace peer
