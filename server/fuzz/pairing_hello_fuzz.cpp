// The phone's opening of a pairing, before anything is known of it: its key
// (small-order points included), its id and its name.
#include "base/utf8_bytes.hpp"
#include "link/security_pairing.hpp"

#include <cstdlib>

namespace sec = torvi::security;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sec::pairing_hello_size) return 0;
    const auto hello = sec::parse_pairing_hello(std::span<const std::uint8_t, sec::pairing_hello_size>(data, sec::pairing_hello_size));
    const std::size_t rest = size - sec::pairing_hello_size;
    if (hello.name_length > 255) std::abort();
    const std::size_t n = std::min(rest, hello.name_length);
    const std::string name = torvi::utf8::from_utf8_lossy(sec::ByteView(data + sec::pairing_hello_size, n));
    if (name.size() > 3 * n) std::abort();
    static const sec::KeyPair pc = sec::generate_key_pair();
    if (const auto shared = sec::x25519(pc.secret, hello.phone_public)) {
        const auto keys = sec::derive_pairing(*shared, pc.public_key, hello.phone_public);
        if (keys.code >= 1'000'000) std::abort();
    }
    return 0;
}
