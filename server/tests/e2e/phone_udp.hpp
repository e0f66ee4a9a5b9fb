// The phone's UDP socket against the real server on 12345, and a pairing
// file written as its format document gives it.
#pragma once

#include "harness.hpp"
#include "phone_crypto.hpp"
#include "phone_wire.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace torvi::e2e {

using namespace std::chrono_literals;

inline constexpr std::uint16_t tcp_port = 12345;

// A phone's UDP socket on loopback.
class Phone {
public:
    Phone() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Phone() { ::close(fd_); }
    void send(const peer::Bytes& d) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(tcp_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram of the type within `limit`, others skipped.
    std::optional<peer::Bytes> wait_for(std::uint8_t type, std::chrono::milliseconds limit = 10s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            timeval tv{0, 100'000};
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::array<std::uint8_t, 2048> buf{};
            const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
            if (n <= 0) continue;
            peer::Bytes d(buf.begin(), buf.begin() + n);
            if (peer::is_msg(d, type)) return d;
        }
        return std::nullopt;
    }
    peer::HelloReply discover() const {
        send(peer::discover());
        auto d = wait_for(peer::type::hello_reply);
        EXPECT_TRUE(d);
        return d ? peer::parse_hello_reply(*d).value_or(peer::HelloReply{}) : peer::HelloReply{};
    }

private:
    int fd_ = -1;
};

// Keeps a phone's session alive: one ping a second until it goes.
class Pinger {
public:
    explicit Pinger(const Phone& phone)
        : thread_([this, &phone] {
              while (!stop_.load()) {
                  phone.send(peer::ping(0, 1.0f));
                  for (int i = 0; i < 10 && !stop_.load(); ++i) std::this_thread::sleep_for(100ms);
              }
          }) {}
    ~Pinger() {
        stop_ = true;
        thread_.join();
    }
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline void write_settings(const Sandbox& box, bool require_pairing) {
    std::filesystem::create_directories(box.config_dir());
    std::ofstream(box.config_dir() / "settings.txt") << "require_pairing=" << (require_pairing ? 1 : 0) << "\n";
}

// The store of a PC with this identity and one paired phone.
inline void write_pairing_file(const Sandbox& box, const peer::B32& secret, const peer::B16& phone_id,
                        const peer::B32& pair_key, const std::string& name) {
    peer::Bytes plain{1};
    plain.insert(plain.end(), secret.begin(), secret.end());
    plain.push_back(1);
    plain.insert(plain.end(), phone_id.begin(), phone_id.end());
    plain.insert(plain.end(), pair_key.begin(), pair_key.end());
    peer::le64(plain, 1'700'000'000);
    plain.push_back(static_cast<std::uint8_t>(name.size()));
    plain.insert(plain.end(), name.begin(), name.end());

    peer::Bytes key(32), blob{'T', 'P', 'B', '1'};
    RAND_bytes(key.data(), 32);
    blob.resize(16 + plain.size() + 16);
    RAND_bytes(blob.data() + 4, 12);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), blob.data() + 4);
    EVP_EncryptUpdate(c, nullptr, &len, blob.data(), 4);
    EVP_EncryptUpdate(c, blob.data() + 16, &len, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(c, blob.data() + 16 + len, &len);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, blob.data() + 16 + plain.size());
    EVP_CIPHER_CTX_free(c);
    std::filesystem::create_directories(box.state_dir());
    std::ofstream(box.state_dir() / "pairing.key", std::ios::binary).write(reinterpret_cast<const char*>(key.data()), 32);
    std::ofstream(box.state_dir() / "pairing.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    std::filesystem::permissions(box.state_dir() / "pairing.key", std::filesystem::perms::owner_read |
                                                                       std::filesystem::perms::owner_write);
}

inline peer::Bytes read_bytes(const std::filesystem::path& p) {
    const std::string s = torvi::e2e::read_file(p);
    return {s.begin(), s.end()};
}

// pairing.bin as the format document gives it: "TPB1", nonce, AES-256-GCM
// ciphertext with AAD "TPB1", tag; the key in pairing.key.
inline std::optional<peer::Bytes> open_pairing_file(const Sandbox& box) {
    const auto key = read_bytes(box.state_dir() / "pairing.key");
    const auto blob = read_bytes(box.state_dir() / "pairing.bin");
    if (key.size() != 32 || blob.size() < 32 || std::string(blob.begin(), blob.begin() + 4) != "TPB1") return std::nullopt;
    peer::Bytes plain(blob.size() - 32);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), blob.data() + 4) == 1 &&
              EVP_DecryptUpdate(c, nullptr, &len, blob.data(), 4) == 1 &&
              EVP_DecryptUpdate(c, plain.data(), &len, blob.data() + 16, static_cast<int>(plain.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(blob.data() + blob.size() - 16)) == 1 &&
              EVP_DecryptFinal_ex(c, plain.data() + len, &len) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok) return std::nullopt;
    return plain;
}

}  // namespace torvi::e2e
