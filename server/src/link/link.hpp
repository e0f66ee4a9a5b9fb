// The phone link: the TCP listener, the link state and the local clients of
// a running instance.
#pragma once

#include "base/answer.hpp"
#include "base/chan.hpp"
#include "link/linkstate.hpp"
#include "link/security_pairing.hpp"
#include "link/security_store.hpp"
#include "platform/files.hpp"
#include "platform/net.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace torvi::link {

inline constexpr std::uint16_t tcp_port = 12345;
inline constexpr std::size_t max_send_paths = 500;

// `--notify`: asks the running instance to show a notice on the phone.
// Returns the process exit code: 0 delivered, 2 not connected or refused,
// 3 no running instance, 4 empty title, 5 phone app too old.
int notify_client(const std::string& title, const std::string& body, std::uint8_t sound);

// `--send`: hands the paths (at most the first 500) to the running instance.
// True when they were handed over.
bool send_client(const std::vector<std::filesystem::path>& paths);

// The TORVISEND1 connection body for these paths, preamble included.
std::vector<std::uint8_t> build_send_request(const std::vector<std::filesystem::path>& paths);

// Called once when the handshake has ended, proven or not.
using HandshakeOver = std::function<void()>;

// The body of each "torvi-link" thread: the handshake, then the session.
void session_thread(std::shared_ptr<LinkState> link, platform::TcpStream conn,
                    std::shared_ptr<security::SharedStore> store, HandshakeOver over = {});

struct SessionTimings {
    std::chrono::milliseconds handshake{10'000};  // each handshake read
    std::chrono::milliseconds receive{45'000};    // the phone's silence that ends a session
    std::chrono::milliseconds send{30'000};       // one write to the phone
};
// session_thread with its time-outs; returns the text the session ended with.
std::string run_session(std::shared_ptr<LinkState> link, platform::TcpStream conn,
                        std::shared_ptr<security::SharedStore> store, SessionTimings timings = {},
                        HandshakeOver over = {});

// The files the user asked the phone for in order to open them on arrival.
// The click's answer goes with it: what the file's arrival came to replaces
// the answer that the request was sent.
struct PendingOpen {
    std::string name;  // safe file name
    std::chrono::steady_clock::time_point at;
    answer::Reply reply;
};
inline constexpr std::size_t max_pending_opens = 50;
inline constexpr std::chrono::seconds pending_open_life{1800};
struct PendingOpens {
    std::mutex mu;
    std::vector<PendingOpen> entries;
};
PendingOpens& pending_opens();
// Removes an entry of this name (any case) younger than 30 minutes and
// gives its click's answer; none when there is no such entry.
std::optional<answer::Reply> take_pending_open(const std::string& name, std::chrono::steady_clock::time_point now);
// The senders of the PC's requests, each through `post` (its result), or
// through `send` on the link.
// `PcNotice` (kind 21).
bool send_notice(const Post& post, const std::string& title, const std::string& body, std::uint8_t sound);
// `NotificationReply` (kind 15) for a notification that takes replies; the
// notification is marked answered once the reply is handed on.
bool send_notification_reply(const Post& post, std::uint64_t id, const std::string& text);
// `NotificationDismiss` (kind 16) when it has a key; always removed here.
// True when the phone was told too.
bool send_dismiss(const Post& post, std::uint64_t id);
// `PhoneFileRequest` (kind 24); with `open` the name is remembered so that
// the file is opened when it arrives.
bool send_fetch_file(const Post& post, const std::string& name, bool open, answer::Reply reply = {});
inline bool send_notice(LinkState& link, const std::string& title, const std::string& body, std::uint8_t sound) {
    return send_notice(post_waiting(link), title, body, sound);
}
inline bool send_notification_reply(LinkState& link, std::uint64_t id, const std::string& text) {
    return send_notification_reply(post_waiting(link), id, text);
}
inline bool send_dismiss(LinkState& link, std::uint64_t id) { return send_dismiss(post_waiting(link), id); }
inline bool send_fetch_file(LinkState& link, const std::string& name, bool open) {
    return send_fetch_file(post_waiting(link), name, open);
}

// ---- The TCP listener ---------------------------------------------------------

template <class T>
struct Guarded {
    std::mutex mu;
    T value{};
};

// The package file of the current offer as it was hashed: served only while
// its size and modification time still match.
struct OfferedFile {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
};

struct ListenerTimings {
    std::chrono::milliseconds preamble{3000};
    std::chrono::milliseconds body{2000};
    std::chrono::milliseconds package_send{30'000};
    security::PairingLimits pairing;
};

// Connections that have not proven who they are: still sending their
// preamble, or in a link handshake. Past a cap the oldest one of the same
// address goes first, then the oldest of all.
struct ListenerLimits {
    std::size_t preambles = 256;
    std::size_t preambles_per_address = 32;
    std::size_t handshakes = 32;
    std::size_t handshakes_per_address = 8;
    std::chrono::milliseconds out_of_files_pause{100};
};

struct ListenerContext {
    platform::TcpListener listener;
    std::shared_ptr<Guarded<std::optional<platform::SockAddr>>> phone_ip;
    std::shared_ptr<Guarded<std::optional<OfferedFile>>> package_path;
    std::shared_ptr<LinkState> link;
    std::shared_ptr<security::SharedStore> store;
    std::shared_ptr<std::atomic<bool>> pairing_busy = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<security::PairingSlot> pairing_slot;
    std::shared_ptr<chan::Receiver<security::PairingAnswer>> pairing_answers;
    chan::Sender<security::PairingOutcome> pairing_outcomes;
    // The current session's phone-app version code (0 without a session).
    std::function<std::uint32_t()> app_version_code;
    // Local clients are taken only from sockets of this user.
    std::uint32_t own_uid = 0;
    ListenerTimings timings;
    ListenerLimits limits;
    // Link sessions go here; session_thread unless a test watches them.
    std::function<void(std::shared_ptr<LinkState>, platform::TcpStream, std::shared_ptr<security::SharedStore>,
                       HandshakeOver)>
        on_link = session_thread;
    // Set, then shut the listener down, to end the loop (tests only).
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// The body of "torvi-tcp"; returns only once `stop` is set.
void listener_thread(ListenerContext ctx);
// Starts "torvi-tcp"; false when the thread could not start.
bool start_listener(ListenerContext ctx);

// Copies the open file to the connection through one 8 KiB buffer, at most
// `limit` bytes.
std::expected<std::uint64_t, std::string> copy_to_socket(platform::File& file, platform::TcpStream& conn,
                                                         std::uint64_t limit);

// Whether a TORVISEND1 or TORVINOTE1 sender may use this instance: from
// loopback and from a socket owned by the same user.
bool local_client_allowed(const std::optional<platform::SockAddr>& peer, std::optional<std::uint32_t> peer_uid,
                          std::uint32_t own_uid);

// The paths of a TORVISEND1 body (after the preamble), as sent.
std::vector<std::string> parse_send_body(protocol::ByteView body);

struct Notice {
    std::uint8_t sound = 0;
    std::string title;
    std::string body;
};
Notice parse_notice_body(protocol::ByteView body);

}  // namespace torvi::link
