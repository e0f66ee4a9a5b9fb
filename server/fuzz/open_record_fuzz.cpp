// Record opening against a model of the replay rules. The input is a list of
// operations: a raw record (must never open), or a genuine phone record with a
// chosen counter and possibly one flipped bit (opens exactly when unflipped and
// the model says the counter is fresh).
#include "link/security.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace sec = torvi::security;
namespace proto = torvi::protocol;

namespace {

const sec::Key32 key = [] {
    sec::Key32 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return k;
}();

// A record as the phone seals it (role 1), made without the server's code.
proto::Bytes phone_record(std::uint64_t counter, std::uint8_t kind, proto::ByteView body) {
    proto::Bytes rec{0x4B, 0x51, 0x09, 0x1A};
    proto::put_u64(rec, counter);
    proto::Bytes plain{kind};
    plain.insert(plain.end(), body.begin(), body.end());
    std::uint8_t iv[12] = {1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) iv[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    rec.resize(12 + plain.size() + 16);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    if (!c || EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), iv) != 1 ||
        EVP_EncryptUpdate(c, nullptr, &n, rec.data(), 12) != 1 ||
        EVP_EncryptUpdate(c, rec.data() + 12, &n, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c, rec.data() + 12 + plain.size(), &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, rec.data() + 12 + plain.size()) != 1)
        std::abort();
    EVP_CIPHER_CTX_free(c);
    return rec;
}

struct Model {
    std::set<std::uint64_t> seen;
    std::uint64_t highest = 0;
    bool fresh(std::uint64_t c) const {
        return c != 0 && !seen.count(c) && (c > highest || highest - c < 64);
    }
    void take(std::uint64_t c) {
        seen.insert(c);
        highest = std::max(highest, c);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto cipher = sec::new_cipher(key);
    Model model;
    std::size_t at = 0;
    auto take = [&](std::size_t n) {
        const std::size_t k = std::min(n, size - at);
        const proto::ByteView v(data + at, k);
        at += k;
        return v;
    };
    while (at < size) {
        const std::uint8_t op = data[at++];
        const auto before = std::tuple(cipher.highest_received(), cipher.replay_window());
        if (op & 1) {
            const auto raw = take(op >> 1);
            if (sec::open_record(cipher, raw)) std::abort();
            if (std::tuple(cipher.highest_received(), cipher.replay_window()) != before) std::abort();
            continue;
        }
        const auto head = take(5);
        if (head.size() < 5) break;
        // Counters stay near each other so that repeats and the window's edge are hit.
        const std::uint64_t counter = (std::uint64_t{head[0]} | std::uint64_t{head[1]} << 8) % 300;
        const std::uint8_t kind = head[2];
        const std::size_t flip = head[3] | (head[4] << 8);
        proto::Bytes rec = phone_record(counter, kind, take(op >> 2));
        const bool flipped = (op & 2) != 0;
        if (flipped) rec[(flip / 8) % rec.size()] ^= static_cast<std::uint8_t>(1u << (flip % 8));

        const bool want = !flipped && model.fresh(counter);
        const auto got = (op & 4) ? sec::open_record(cipher, rec).has_value()
                                  : sec::open_record_in_place(cipher, rec).has_value();
        if (got != want) std::abort();
        if (got) {
            model.take(counter);
            if (cipher.highest_received() != model.highest) std::abort();
        } else if (std::tuple(cipher.highest_received(), cipher.replay_window()) != before) {
            std::abort();
        }
    }
    return 0;
}
