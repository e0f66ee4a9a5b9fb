// TCP sockets. Every socket is close-on-exec.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sockaddr.hpp"

namespace torvi::platform {


class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(int fd) : fd_(fd) {}
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    TcpStream(TcpStream&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    TcpStream& operator=(TcpStream&& o) noexcept;
    ~TcpStream();

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    std::expected<void, std::string> write_all(std::span<const std::uint8_t> data);
    // Reads exactly data.size() bytes or fails (time-out, error, or the peer closed).
    std::expected<void, std::string> read_exact(std::span<std::uint8_t> data);
    // Whatever has arrived, at least one byte; an error when the peer closed.
    std::expected<std::size_t, std::string> read_some(std::span<std::uint8_t> data);
    // The same in one call, filling `first` before `second`.
    std::expected<std::size_t, std::string> read_some(std::span<std::uint8_t> first, std::span<std::uint8_t> second);
    // What has arrived, without waiting: 0 bytes when nothing is there yet;
    // an error when the peer closed or the read failed.
    std::expected<std::size_t, std::string> read_ready(std::span<std::uint8_t> data);
    // Reads whatever arrives until the peer closes, the time-out passes or `limit` bytes came.
    std::vector<std::uint8_t> read_until_close(std::size_t limit);
    void set_timeouts(std::chrono::milliseconds recv, std::chrono::milliseconds send);
    bool set_recv_timeout(std::chrono::milliseconds t);
    bool set_send_timeout(std::chrono::milliseconds t);
    std::expected<SockAddr, std::string> peer_address() const;
    std::expected<SockAddr, std::string> local_address() const;
    void shutdown_write();
    // Ends both directions; a read or write blocked on another handle of the
    // same socket returns.
    void shutdown_both();
    // A second handle to the same socket (close-on-exec).
    std::expected<TcpStream, std::string> try_clone() const;
    void set_nodelay(bool on);
    // On: closing resets the connection at once instead of leaving it in
    // TIME_WAIT on this side; for peers dropped before they proved anything.
    void set_abortive_close(bool on);
    void close();

private:
    int fd_ = -1;
};

class TcpListener {
public:
    TcpListener() = default;
    TcpListener(TcpListener&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    TcpListener& operator=(TcpListener&& o) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener();

    // 0.0.0.0:port with SO_REUSEADDR (port 0: any free port).
    static std::expected<TcpListener, std::string> bind_any(std::uint16_t port, int backlog = 128);
    std::expected<TcpStream, std::string> accept();
    // Takes one waiting connection without blocking.
    enum class AcceptError { NoneWaiting, OutOfFiles, Failed };
    std::expected<TcpStream, AcceptError> try_accept();
    int fd() const { return fd_; }
    std::uint16_t local_port() const;
    // Makes a blocked accept() on another thread return with an error.
    void shutdown();

private:
    int fd_ = -1;
};

// Waits until one of the sockets is readable (or closed, or failed) or the
// time-out passes (none: no limit); sets `ready` on each such item.
struct PollItem {
    int fd = -1;
    bool ready = false;
};
void wait_readable(std::span<PollItem> items, std::optional<std::chrono::milliseconds> timeout);

// The uid of this process.
std::uint32_t current_uid();

// The uid owning the peer's end of a loopback connection: the socket in the
// kernel's TCP tables whose local end is our peer and whose remote end is us.
// None when it cannot be found (another network namespace, no /proc).
std::optional<std::uint32_t> loopback_peer_uid(const TcpStream& conn);

// The uid column of the /proc/net/tcp{,6} line whose local and remote
// addresses are these, in the table's own hex form ("0100007F:3039").
std::optional<std::uint32_t> uid_in_tcp_table(std::string_view table, std::string_view local_hex,
                                              std::string_view remote_hex);
// The table's hex form of an address: IPv4 for /proc/net/tcp, or its
// IPv4-mapped form for /proc/net/tcp6 when `as_v6`.
std::string tcp_table_hex(const SockAddr& a, bool as_v6);

// Connects to an IPv4 address ("127.0.0.1") within the time-out.
std::expected<TcpStream, std::string> tcp_connect(const std::string& ipv4, std::uint16_t port,
                                                  std::chrono::milliseconds timeout);

}  // namespace torvi::platform
