// The UDP socket the core owns and the clones its workers send through.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/sockaddr.hpp"

namespace torvi::platform {


enum class UdpRecvError {
    Timeout,
    TooLong,  // longer than the buffer: dropped, never handled cut
    Failed,
};

struct UdpReceived {
    std::size_t length = 0;
    SockAddr from;
};

struct UdpBindError {
    bool in_use = false;  // the port is held by another socket
    bool bind_step = false;  // the socket was made; bind() itself failed
    std::string text;     // the system's error text
};

// Datagrams taken from a socket in one go, in arrival order.
class UdpBatch {
public:
    // The most one batch takes; a larger capacity is cut to it.
    static constexpr std::size_t max_capacity = 512;
    // Room for `capacity` datagrams of at most `datagram_size` bytes each.
    UdpBatch(std::size_t capacity, std::size_t datagram_size);
    ~UdpBatch();
    UdpBatch(UdpBatch&&) noexcept;
    UdpBatch& operator=(UdpBatch&&) noexcept;

    std::size_t size() const { return count_; }
    std::size_t capacity() const { return entries_.size(); }
    // Longer than datagram_size: dropped, never handled cut (its data is empty).
    bool too_long(std::size_t i) const { return entries_[i].too_long; }
    std::span<const std::uint8_t> data(std::size_t i) const {
        return {bytes_.data() + i * datagram_size_, entries_[i].length};
    }
    const SockAddr& from(std::size_t i) const { return entries_[i].from; }

private:
    friend class UdpSocket;
    struct Entry {
        std::size_t length = 0;
        bool too_long = false;
        SockAddr from;
    };
    // The system's message headers, made once for the batch's buffers.
    struct Headers;
    std::size_t datagram_size_;
    std::vector<std::uint8_t> bytes_;
    std::vector<Entry> entries_;
    std::unique_ptr<Headers> headers_;
    std::size_t count_ = 0;
};

// Datagrams gathered to go out together, in the order added.
class UdpSendBatch {
public:
    void add(std::span<const std::uint8_t> data, const SockAddr& to);
    void clear();
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::span<const std::uint8_t> data(std::size_t i) const {
        return {bytes_.data() + entries_[i].offset, entries_[i].length};
    }
    const SockAddr& to(std::size_t i) const { return entries_[i].to; }

private:
    struct Entry {
        std::size_t offset = 0;
        std::size_t length = 0;
        SockAddr to;
    };
    std::vector<std::uint8_t> bytes_;
    std::vector<Entry> entries_;
};

struct UdpSendReport {
    std::size_t sent = 0;
    std::size_t failed = 0;  // refused by the system, or no room in time
};

// Ends a socket's wait early from any thread; signals before the wait count.
class WakeSignal {
public:
    WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;
    ~WakeSignal();
    void signal();

private:
    friend class UdpSocket;
    friend class ChangeWatch;
    int fd_ = -1;
    std::vector<int> also_;  // descriptors whose readiness also ends the wait; their owner drains them
};

// Every socket is close-on-exec; the port is bound exclusively (no address reuse).
class UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    UdpSocket(UdpSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    UdpSocket& operator=(UdpSocket&& o) noexcept;
    ~UdpSocket();

    // Binds 0.0.0.0:port, or 127.0.0.1:port with loopback_only (0 picks a free port).
    // Buffer sizes and the traffic class are set on a best-effort basis.
    static std::expected<UdpSocket, UdpBindError> bind(std::uint16_t port, bool loopback_only = false);

    bool valid() const { return fd_ >= 0; }
    std::uint16_t local_port() const;

    // Bounds every later recv_from.
    bool set_recv_timeout(std::chrono::milliseconds timeout);
    std::expected<UdpReceived, UdpRecvError> recv_from(std::span<std::uint8_t> buf);
    // Waits at most `wait` for a datagram; a signal of `wake`, or a notice of
    // a watch it rings for, ends the wait early as a time-out.
    std::expected<UdpReceived, UdpRecvError> recv_from(std::span<std::uint8_t> buf, std::chrono::milliseconds wait,
                                                       WakeSignal& wake);
    // Waits like recv_from for the first datagram, then takes those already
    // queued behind it up to the batch's capacity: at once, or after
    // `linger` for more to queue. Timeout when none came.
    std::expected<std::size_t, UdpRecvError> recv_batch(UdpBatch& batch, std::chrono::milliseconds wait,
                                                        WakeSignal& wake,
                                                        std::chrono::microseconds linger = {});
    // Errors are the caller's to ignore.
    bool send_to(std::span<const std::uint8_t> data, const SockAddr& to);
    // Sends them in order, in as few system calls as the system allows. One
    // the system refuses is counted and the rest still go; when the socket has
    // no room the send waits briefly for it, then counts the rest as failed.
    UdpSendReport send_batch(const UdpSendBatch& batch);

    // A second handle on the same socket, for a worker that sends.
    std::expected<UdpSocket, std::string> clone() const;

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    // A datagram waits (or the socket failed) within `wait`; a signal of
    // `wake` ends the wait early.
    bool readable_within(std::chrono::milliseconds wait, WakeSignal& wake) const;
    bool writable_within(std::chrono::steady_clock::duration wait) const;
    int fd_ = -1;
};

}  // namespace torvi::platform
