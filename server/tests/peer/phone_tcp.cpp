#include "phone_tcp.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <algorithm>

namespace peer {

Tcp::Tcp(std::uint16_t port, std::chrono::milliseconds recv_timeout) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(recv_timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((recv_timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

Tcp::~Tcp() {
    if (fd_ >= 0) ::close(fd_);
}

bool Tcp::write(View data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Bytes> Tcp::read_exact(std::size_t n) {
    Bytes out(n);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::recv(fd_, out.data() + done, n - done, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        done += static_cast<std::size_t>(r);
    }
    return out;
}

Bytes Tcp::read_all() {
    Bytes out;
    std::uint8_t buf[8192];
    for (;;) {
        ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return out;
        out.insert(out.end(), buf, buf + r);
    }
}

bool Tcp::closed_without_data() {
    std::uint8_t b;
    for (;;) {
        ssize_t r = ::recv(fd_, &b, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        // A reset is a close too; a time-out is not.
        return r == 0 || (r < 0 && errno == ECONNRESET);
    }
}

void Tcp::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

bool PhonePairing::hello(std::string_view name, std::optional<B32> public_key_override) {
    Bytes b(bytes_of("TORVIPAIR1\n").begin(), bytes_of("TORVIPAIR1\n").end());
    sent_public_ = public_key_override.value_or(keys_.public_key);
    b.insert(b.end(), sent_public_->begin(), sent_public_->end());
    const B16 id = device_id(keys_.public_key);
    b.insert(b.end(), id.begin(), id.end());
    b.push_back(static_cast<std::uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return conn_.write(b);
}

std::optional<PcIdentity> PhonePairing::read_pc_identity() {
    auto b = conn_.read_exact(48);
    if (!b) return std::nullopt;
    PcIdentity pc;
    std::copy_n(b->begin(), 32, pc.public_key.begin());
    std::copy_n(b->begin() + 32, 16, pc.id.begin());
    if (auto shared = agree(keys_.secret, pc.public_key))
        pairing_ = derive_pairing(*shared, pc.public_key, keys_.public_key);
    return pc;
}

bool PhonePairing::answer(std::uint8_t acceptance) {
    Bytes b{acceptance};
    const B16 c = phone_confirmation(pairing_.pair_key);
    b.insert(b.end(), c.begin(), c.end());
    return conn_.write(b);
}

std::optional<PhonePairing::Result> PhonePairing::read_result() {
    auto b = conn_.read_exact(17);
    if (!b) return std::nullopt;
    Result r;
    r.byte = (*b)[0];
    const B16 want = pc_confirmation(pairing_.pair_key);
    r.pc_confirmation_ok = std::equal(want.begin(), want.end(), b->begin() + 1);
    return r;
}

}  // namespace peer

namespace peer {

bool PhoneLink::send_hello() {
    RAND_bytes(nonce_.data(), static_cast<int>(nonce_.size()));
    Bytes b(id_.begin(), id_.end());
    b.insert(b.end(), nonce_.begin(), nonce_.end());
    return conn_.write(b);
}

std::optional<B16> PhoneLink::read_pc_nonce() {
    auto n = conn_.read_exact(16);
    if (!n) return std::nullopt;
    B16 pc{};
    std::copy(n->begin(), n->end(), pc.begin());
    key_ = link_key(pair_key_, nonce_, pc);
    cipher_.emplace(key_);
    return pc;
}

bool PhoneLink::send_proof(bool wrong) {
    B16 proof = phone_proof(key_);
    if (wrong) proof[0] ^= 1;
    return conn_.write(proof);
}

bool PhoneLink::read_pc_proof() {
    auto p = conn_.read_exact(16);
    const B16 want = pc_proof(key_);
    return p && std::equal(p->begin(), p->end(), want.begin());
}

bool PhoneLink::handshake(bool preamble) {
    if (preamble && !conn_.write("TORVILINK1")) return false;
    return send_hello() && read_pc_nonce() && send_proof() && read_pc_proof();
}

Bytes PhoneLink::frame(std::uint8_t kind, View payload) {
    const Bytes record = cipher_->seal(kind, payload);
    Bytes b;
    le32(b, static_cast<std::uint32_t>(record.size()));
    b.insert(b.end(), record.begin(), record.end());
    return b;
}

std::optional<std::pair<std::uint8_t, Bytes>> PhoneLink::recv() {
    auto len = conn_.read_exact(4);
    if (!len) return std::nullopt;
    auto record = conn_.read_exact(rd32(*len, 0));
    if (!record) return std::nullopt;
    return cipher_->open(*record);
}

std::optional<Bytes> PhoneLink::recv_kind(std::uint8_t kind, int max_skipped) {
    for (int i = 0; i <= max_skipped; ++i) {
        auto r = recv();
        if (!r) return std::nullopt;
        if (r->first == kind) return std::move(r->second);
    }
    return std::nullopt;
}

Bytes file_offer(std::uint32_t id, std::uint64_t size, std::uint8_t file_class, std::uint64_t time_ms,
                 std::string_view name, std::string_view mime) {
    Bytes b;
    le32(b, id);
    le64(b, size);
    b.push_back(file_class);
    le64(b, time_ms);
    put_str(b, name);
    put_str(b, mime);
    return b;
}

Bytes folder_listing(std::uint32_t request_id, std::string_view path, const std::vector<FolderEntry>& entries,
                     bool truncated) {
    Bytes b;
    le32(b, request_id);
    b.push_back(1);
    put_str(b, path);
    b.push_back(truncated ? 1 : 0);
    le16(b, static_cast<std::uint16_t>(entries.size()));
    for (const auto& e : entries) {
        put_str(b, e.name);
        b.push_back(e.dir ? 1 : 0);
        le64(b, e.size);
        le64(b, e.modified_ms);
    }
    return b;
}

std::optional<FolderRequest> parse_folder_request(View payload) {
    if (payload.size() < 4) return std::nullopt;
    std::size_t at = 4;
    auto path = take_str(payload, at);
    if (!path || at != payload.size()) return std::nullopt;
    return FolderRequest{rd32(payload, 0), std::move(*path)};
}

std::optional<FileRequest> parse_file_request(View payload) {
    if (payload.empty()) return std::nullopt;
    std::size_t at = 1;
    auto path = take_str(payload, at);
    if (!path || at != payload.size()) return std::nullopt;
    return FileRequest{payload[0] == 4, std::move(*path)};
}

Bytes file_chunk(std::uint32_t id, std::uint64_t offset, std::string_view data) {
    Bytes b;
    le32(b, id);
    le64(b, offset);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes file_end(std::uint32_t id, std::string_view whole_file) {
    Bytes b;
    le32(b, id);
    const auto d = sha256(bytes_of(whole_file));
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

Bytes file_id(std::uint32_t id) {
    Bytes b;
    le32(b, id);
    return b;
}

}  // namespace peer
