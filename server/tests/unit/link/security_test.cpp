#include "link/security.hpp"

#include "phone_crypto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sec = torvi::security;
using torvi::protocol::as_bytes;
using torvi::protocol::Bytes;

namespace {

Bytes hex(std::string_view h) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return b;
}

template <std::size_t N>
std::array<std::uint8_t, N> arr(std::string_view h) {
    const Bytes b = hex(h);
    std::array<std::uint8_t, N> a{};
    EXPECT_EQ(b.size(), N);
    std::copy_n(b.begin(), std::min(N, b.size()), a.begin());
    return a;
}

template <std::size_t N>
Bytes vec(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

Bytes repeat(std::uint8_t v, std::size_t n) { return Bytes(n, v); }

Bytes range(int from, int to) {
    Bytes b;
    for (int i = from; i < to; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(Hmac, Rfc4231Vectors) {
    struct Case {
        Bytes key, data;
        const char* want;
    } cases[] = {
        {repeat(0x0b, 20), text("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {text("Jefe"), text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {repeat(0xaa, 20), repeat(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {range(1, 26), repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {repeat(0xaa, 131), text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {repeat(0xaa, 131),
         text("This is a test using a larger than block-size key and a larger than block-size data. The key needs "
              "to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) EXPECT_EQ(vec(sec::hmac_sha256(c.key, {c.data})), hex(c.want));
}

TEST(Hmac, PartsAreConcatenatedAndMayBeEmpty) {
    const Bytes key8 = text("torvi-kd");
    const Bytes key32 = repeat(0x42, 32);
    const Bytes msg = text("the quick brown fox");
    for (const Bytes& key : {key8, key32}) {
        const auto whole = sec::hmac_sha256(key, {msg});
        const Bytes a(msg.begin(), msg.begin() + 4), b(msg.begin() + 4, msg.end());
        EXPECT_EQ(sec::hmac_sha256(key, {a, Bytes{}, b}), whole);
        EXPECT_EQ(whole, peer::hmac(key, {msg}));
        EXPECT_EQ(sec::hmac_sha256(key, std::span<const torvi::protocol::ByteView>{}), sec::hmac_sha256(key, {Bytes{}}));
        EXPECT_EQ(sec::hmac_sha256(key, {Bytes{}}), peer::hmac(key, {}));
    }
}

TEST(Hkdf, Rfc5869Vectors) {
    struct Case {
        Bytes salt, ikm, info;
        std::size_t len;
        const char* want;
    } cases[] = {
        {range(0, 13), repeat(0x0b, 22), range(0xf0, 0xfa), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {range(0x60, 0xb0), range(0, 0x50), range(0xb0, 0x100), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f0"
         "9b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {{}, repeat(0x0b, 22), {}, 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) EXPECT_EQ(sec::hkdf_sha256(c.salt, c.ikm, c.info, c.len), hex(c.want));
}

TEST(Hkdf, IsRfc5869WithTheSaltLabelAndTheHmacComposition) {
    const sec::Key32 ikm = sec::random_array<32>();
    const Bytes i1 = text("link"), i2 = range(0, 16), i3 = range(16, 32);
    const sec::Key32 k = sec::hkdf(ikm, i1, i2, i3);
    Bytes info = i1;
    info.insert(info.end(), i2.begin(), i2.end());
    info.insert(info.end(), i3.begin(), i3.end());
    EXPECT_EQ(vec(k), sec::hkdf_sha256(as_bytes("torvi-kd"), ikm, info, 32));
    EXPECT_EQ(k, peer::hkdf(ikm, {i1, i2, i3}));
}

TEST(X25519, Rfc7748Vectors) {
    const auto scalar = arr<32>("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    const auto u = arr<32>("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
    EXPECT_EQ(sec::x25519(scalar, u).value(), arr<32>("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"));

    const auto alice = sec::key_pair_from_secret(arr<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    const auto bob = sec::key_pair_from_secret(arr<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    EXPECT_EQ(alice.public_key, arr<32>("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    EXPECT_EQ(bob.public_key, arr<32>("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    const auto shared = arr<32>("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(sec::x25519(alice.secret, bob.public_key).value(), shared);
    EXPECT_EQ(sec::x25519(bob.secret, alice.public_key).value(), shared);
}

TEST(X25519, SecretKeptAsDrawnAndClampedOnUse) {
    sec::Key32 raw = sec::random_array<32>();
    raw[0] |= 0x07;
    raw[31] |= 0x80;
    const auto kp = sec::key_pair_from_secret(raw);
    EXPECT_EQ(kp.secret, raw);
    EXPECT_EQ(sec::key_pair_from_secret(sec::clamp(raw)).public_key, kp.public_key);
    const auto c = sec::clamp(raw);
    EXPECT_EQ(c[0] & 0x07, 0);
    EXPECT_EQ(c[31] & 0xC0, 0x40);
}

TEST(X25519, SmallOrderPointsAreRefused) {
    const sec::Key32 zero{};
    sec::Key32 one{};
    one[0] = 1;
    const auto own = sec::generate_key_pair();
    EXPECT_EQ(sec::x25519(own.secret, zero).error(), sec::CryptoError::InvalidKey);
    EXPECT_EQ(sec::x25519(own.secret, one).error(), sec::CryptoError::InvalidKey);
}

TEST(Derivations, FixedVectorsOfThisProtocol) {
    // The PC is RFC 7748's Alice, the phone its Bob; nonces 00..0f and 10..1f; token a0..af.
    const auto pc = arr<32>("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const auto phone = arr<32>("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const auto shared = arr<32>("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    const auto p = sec::derive_pairing(shared, pc, phone);
    EXPECT_EQ(p.pair_key, arr<32>("29df5834e317a2305f7ddd1cf50ba30b07c3103b3a01d679c14c6901bc6d284e"));
    EXPECT_EQ(p.code, 591501u);
    EXPECT_EQ(sec::phone_confirmation(p.pair_key), arr<16>("77dd2633c9dba20d2bb2820dada612de"));
    EXPECT_EQ(sec::pc_confirmation(p.pair_key), arr<16>("99d329c182ab8466da7cef3c64888df7"));
    const auto lk = sec::link_session_key(p.pair_key, arr<16>("000102030405060708090a0b0c0d0e0f"),
                                          arr<16>("101112131415161718191a1b1c1d1e1f"));
    EXPECT_EQ(lk, arr<32>("0d3259210ee37f71ca7bcd75b343c13a6ac2be35f0833813abbf78282b40bdde"));
    EXPECT_EQ(sec::phone_proof(lk), arr<16>("89a92702d9f77249489ac085bf71f544"));
    EXPECT_EQ(sec::pc_proof(lk), arr<16>("bebd1901380ac7e489b61d04e9d908db"));
    EXPECT_EQ(sec::udp_session_key(p.pair_key, arr<16>("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf")),
              arr<32>("119734fcd4e0b78739a408850a2c40ac1d3a373669fb946e8cfe593cf5308c86"));
    EXPECT_EQ(sec::device_id(pc), arr<16>("300c9c9603b92a4b39ed3958bf924011"));

    // Swapping the public keys changes both the key and the code.
    const auto swapped = sec::derive_pairing(shared, phone, pc);
    EXPECT_NE(swapped.pair_key, p.pair_key);
    EXPECT_EQ(swapped.code, 191058u);
}

TEST(Derivations, PcAndPhoneAgreeFromBothSides) {
    const auto pc = sec::generate_key_pair();
    const auto phone = peer::make_keys();
    const auto pc_shared = sec::x25519(pc.secret, phone.public_key).value();
    const auto phone_shared = peer::agree(phone.secret, pc.public_key).value();
    ASSERT_EQ(pc_shared, phone_shared);
    const auto a = sec::derive_pairing(pc_shared, pc.public_key, phone.public_key);
    const auto b = peer::derive_pairing(phone_shared, pc.public_key, phone.public_key);
    EXPECT_EQ(a.pair_key, b.pair_key);
    EXPECT_EQ(a.code, b.code);
    EXPECT_LT(a.code, 1000000u);
    EXPECT_EQ(sec::key_id(pc), peer::device_id(pc.public_key));

    const auto token = sec::random_array<16>();
    EXPECT_EQ(sec::udp_session_key(a.pair_key, token), peer::udp_key(b.pair_key, token));
    // The session-start MAC covers the datagram without its trailer, then the token.
    const Bytes start = peer::with_session_trailer(peer::audio_config({}), {}, token, b.pair_key);
    const auto mac = sec::session_start_mac(a.pair_key, torvi::protocol::ByteView(start).first(start.size() - 49), token);
    EXPECT_TRUE(sec::ct_eq16(mac, std::span<const std::uint8_t, 16>(start.data() + start.size() - 16, 16)));
}

TEST(Derivations, PairingCodeAlwaysHasSixDigits) {
    EXPECT_EQ(sec::pairing_code_text(0), "000000");
    EXPECT_EQ(sec::pairing_code_text(4711), "004711");
    EXPECT_EQ(sec::pairing_code_text(99999), "099999");
    EXPECT_EQ(sec::pairing_code_text(999999), "999999");
}

TEST(Derivations, ConstantTimeCompareSeesEveryByte) {
    sec::Mac16 a = sec::random_array<16>();
    EXPECT_TRUE(sec::ct_eq16(a, a));
    for (std::size_t i : {0u, 7u, 15u}) {
        sec::Mac16 b = a;
        b[i] ^= 0x01;
        EXPECT_FALSE(sec::ct_eq16(a, b)) << "byte " << i;
    }
}

TEST(Random, FillsAndDiffers) {
    EXPECT_NE(sec::random_array<16>(), sec::random_array<16>());
    Bytes big(1 << 20);
    sec::fill_random(big);
    EXPECT_NE(std::count(big.begin(), big.end(), 0), static_cast<long>(big.size()));
}
