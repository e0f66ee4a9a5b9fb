// The phone's side of the TCP connections: a plain loopback stream, and the
// pairing exchange step by step so that a test can act between the steps.
#pragma once

#include "phone_crypto.hpp"
#include "phone_wire.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace peer {

class Tcp {
public:
    // Connects to 127.0.0.1:port; check ok().
    explicit Tcp(std::uint16_t port, std::chrono::milliseconds recv_timeout = std::chrono::seconds(15));
    ~Tcp();
    Tcp(const Tcp&) = delete;
    Tcp& operator=(const Tcp&) = delete;
    bool ok() const { return fd_ >= 0; }
    bool write(View data);
    bool write(std::string_view text) { return write(bytes_of(text)); }
    std::optional<Bytes> read_exact(std::size_t n);
    // Everything until the other side closes (or the time-out).
    Bytes read_all();
    // True when the other side closed without sending another byte.
    bool closed_without_data();
    void shutdown_write();

private:
    int fd_ = -1;
};

struct PcIdentity {
    B32 public_key{};
    B16 id{};
};

// The phone's pairing: hello, the PC's identity, its answer, the result.
class PhonePairing {
public:
    explicit PhonePairing(Tcp& conn, PhoneKeys keys = make_keys()) : conn_(conn), keys_(keys) {}
    // Preamble, line feed, public key, id, name.
    bool hello(std::string_view name, std::optional<B32> public_key_override = std::nullopt);
    std::optional<PcIdentity> read_pc_identity();
    // The code this side derived; valid after read_pc_identity.
    std::uint32_t code() const { return pairing_.code; }
    const B32& pair_key() const { return pairing_.pair_key; }
    B16 phone_id() const { return device_id(keys_.public_key); }
    bool answer(std::uint8_t acceptance);
    struct Result {
        std::uint8_t byte = 0;
        bool pc_confirmation_ok = false;
    };
    std::optional<Result> read_result();

private:
    Tcp& conn_;
    PhoneKeys keys_;
    std::optional<B32> sent_public_;
    Pairing pairing_{};
};

// The phone's link session: the nonce handshake, then sealed records framed
// by a u32 little-endian length, both ways.
class PhoneLink {
public:
    PhoneLink(Tcp& conn, const B16& phone_id, const B32& pair_key) : conn_(conn), id_(phone_id), pair_key_(pair_key) {}
    // Id and nonce: the first 32 bytes.
    bool send_hello();
    // The PC's nonce; the session key is derived from it.
    std::optional<B16> read_pc_nonce();
    bool send_proof(bool wrong = false);
    // True when the PC's proof verifies.
    bool read_pc_proof();
    // Preamble when asked, then all four steps.
    bool handshake(bool preamble = true);

    // The next frame: length and a record under the next counter.
    Bytes frame(std::uint8_t kind, View payload);
    bool send(std::uint8_t kind, View payload = {}) { return conn_.write(frame(kind, payload)); }
    // One PC record, opened; none when the connection ends or it does not open.
    std::optional<std::pair<std::uint8_t, Bytes>> recv();
    // The next record of this kind, others skipped.
    std::optional<Bytes> recv_kind(std::uint8_t kind, int max_skipped = 20);
    const B32& key() const { return key_; }

private:
    Tcp& conn_;
    B16 id_;
    B32 pair_key_;
    B16 nonce_{};
    B32 key_{};
    std::optional<PhoneCipher> cipher_;
};

// A NotificationPosted (kind 11) that takes replies, under the phone's key,
// with no buttons.
inline Bytes replyable_notification(std::string_view app, std::string_view title, std::string_view text,
                                    std::string_view key) {
    Bytes b{0x01 | 0x08};
    put_str(b, app);
    put_str(b, title);
    put_str(b, text);
    put_str(b, key);
    b.push_back(0);
    return b;
}

// File records as the phone sends them.
Bytes file_offer(std::uint32_t id, std::uint64_t size, std::uint8_t file_class, std::uint64_t time_ms,
                 std::string_view name, std::string_view mime = "application/octet-stream");
Bytes file_chunk(std::uint32_t id, std::uint64_t offset, std::string_view data);
// FileEnd with the SHA-256 of the whole file.
Bytes file_end(std::uint32_t id, std::string_view whole_file);
Bytes file_id(std::uint32_t id);

// A folder listing as the phone answers the PC's request.
struct FolderEntry {
    std::string name;
    bool dir = false;
    std::uint64_t size = 0;
    std::uint64_t modified_ms = 0;
};
Bytes folder_listing(std::uint32_t request_id, std::string_view path, const std::vector<FolderEntry>& entries,
                     bool truncated = false);
// The PC's folder request: its id and path.
struct FolderRequest {
    std::uint32_t id = 0;
    std::string path;
};
std::optional<FolderRequest> parse_folder_request(View payload);
// The PC's file request: open or download, and the path.
struct FileRequest {
    bool open = false;
    std::string path;
};
std::optional<FileRequest> parse_file_request(View payload);

}  // namespace peer
