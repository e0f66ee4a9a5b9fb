// The one shared record through which the program sees and uses the phone
// link: the registered session's writer queue, the status line and transfer
// progress, the file send queue and the folders received files go to.
//
// Two locks: `mu` guards everything from `session` to `last_transfer_id`,
// `folders_mu` only the folders; no operation holds both. C++ mutexes are
// never poisoned, so the fall-backs a poisoned lock would need do not exist.
#pragma once

#include "base/chan.hpp"
#include "base/worker.hpp"
#include "link/feature_event.hpp"
#include "link/protocol.hpp"
#include "platform/net.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace torvi::link {

// One record for the phone: the kind byte and its payload.
struct LinkMessage {
    std::uint8_t kind = 0;
    protocol::Bytes payload;
    // A payload another stage reads as well (a file chunk the hash has not
    // reached yet) is shared rather than copied; when set, it is the record.
    std::shared_ptr<const std::uint8_t[]> shared{};
    std::size_t shared_size = 0;

    protocol::ByteView data() const {
        return shared ? protocol::ByteView(shared.get(), shared_size) : protocol::ByteView(payload);
    }
};

// The phone's answers to the PC's own file offers.
namespace reply {
struct Accept {
    std::uint32_t id = 0;
    std::uint64_t offset = 0;
};
struct Refuse {
    std::uint32_t id = 0;
    std::string text;
};
struct Result {
    std::uint32_t id = 0;
    std::uint8_t status = 0;
    std::string text;
};
}  // namespace reply
using FileReply = std::variant<reply::Accept, reply::Refuse, reply::Result>;

inline constexpr std::size_t writer_queue_capacity = 8;
inline constexpr std::size_t file_reply_capacity = 16;
inline constexpr std::size_t max_queued_files = 500;
inline constexpr std::uint32_t all_link_features = 0xFFF;

// The registered session as the rest of the program reaches it.
struct SessionHandle {
    chan::Sender<LinkMessage> writer;
    std::shared_ptr<chan::Receiver<FileReply>> replies;
    std::shared_ptr<platform::TcpStream> socket;  // only ever shut down
    std::uint64_t generation = 0;
};

// Where received files go.
struct Folders {
    std::filesystem::path received, backup, temp;
};

// One file waiting to be sent to the phone.
struct SendEntry {
    std::filesystem::path path;
    std::string name;
    bool delete_after = false;
    std::uint8_t file_class = 0;
};

// A file offered to the phone that waits for its accept. It stays while the
// phone is silent and the same file is offered again in the same session.
struct OfferWait {
    std::string name;  // as the user named it
    std::uint32_t id = 0;      // of the latest offer
    std::uint32_t offers = 0;  // in this session
    std::chrono::system_clock::time_point offered_at{};  // the latest offer
    std::uint64_t generation = 0;  // of the session it was offered in
    bool back_in_queue = false;    // at the queue's head between two offers
};

struct RateStart {
    std::string name;
    std::uint64_t total = 0;
    std::chrono::steady_clock::time_point at{};
    std::uint64_t bytes = 0;
};

// What the core copies into each window snapshot.
struct LinkStatus {
    std::string status_text;  // untranslated; the window shows it in its language
    std::string transfer_name;
    std::uint64_t queued = 0;  // the file waiting for its accept not counted
    std::string offer_name;    // that file, while its session is up
    std::uint32_t offers = 0;
    std::chrono::system_clock::time_point offered_at{};
    std::uint64_t transfer_done = 0;
    std::uint64_t transfer_total = 0;
    double transfer_rate = 0;
    bool connected = false;
    bool transfer_active = false;
    bool receiving = false;
};

// The thread that serves the local clients (--send, --notify, the package).
inline constexpr std::string_view local_thread_name = "torvi-local";
// A link session's writer; its failure ends the session and is shown until
// the next session's writer runs.
inline constexpr std::string_view writer_thread_name = "torvi-link-write";

struct LinkState {
    LinkState() = default;
    LinkState(chan::Sender<FeatureEvent> events, Folders f) : feature_events(std::move(events)), folders(std::move(f)) {}

    chan::Sender<FeatureEvent> feature_events;

    std::mutex mu;
    std::optional<SessionHandle> session;
    std::deque<SendEntry> send_queue;
    std::string status_text;
    std::string transfer_name;
    std::uint64_t transfer_done = 0;
    std::uint64_t transfer_total = 0;
    double transfer_rate = 0;
    bool connected = false;
    bool transfer_active = false;
    bool receiving = false;
    std::optional<RateStart> rate_start;
    std::uint64_t generation_counter = 0;
    std::uint32_t last_transfer_id = 0;
    std::optional<OfferWait> offer_wait;

    std::mutex folders_mu;
    Folders folders;
    // Told of each received file once it is in its folder, with its size.
    std::function<void(const std::filesystem::path&, std::uint64_t)> on_stored;  // under folders_mu

    // The guards of the link's long-lived threads: a failure is shown in place
    // of the status line until that thread runs again (the local clients' and
    // a file's disk and hash threads by their names).
    worker::Failure sender_failure, listener_failure, features_failure;

    std::condition_variable wake;
    // Starts the file sender; called at the first file queued, as till then
    // the thread would have nothing to wait for. Set before the state is
    // shared; empty where the caller runs a sender of its own.
    std::function<bool()> start_sending;  // false when the thread could not start
    bool sending = false;                 // under mu
    const std::uint32_t link_features = all_link_features;
    std::atomic<bool> cancel_send{false};
    // Wakes the sender while it waits for the phone: an answer, the session's
    // end or a cancel.
    const std::shared_ptr<chan::Bell> sender_bell = std::make_shared<chan::Bell>();
};

// Queues one record on the registered session's writer, waiting at most
// `room` for space. False when no session is registered, the queue stayed
// full or the writer is gone. Not for the core thread: it posts to an Outbox.
bool send(LinkState& link, std::uint8_t kind, protocol::Bytes payload,
          std::chrono::milliseconds room = std::chrono::milliseconds(2000));

// Where a record is handed: false when it was refused (no session, no room).
using Post = std::function<bool(LinkMessage)>;
// Through `send`, waiting for room.
Post post_waiting(LinkState& link);

// Records from a thread that never waits for the writer (the core). A record
// goes to the session's writer at once when it has room; else it waits here
// behind the others and they go, in order, once room returns (the writer
// rings the bell given to `ring_on`, and every `flush` tries again). What
// waits for a session that ended goes with that session, as the writer's
// own queue does.
class Outbox {
public:
    enum class Rule : std::uint8_t {
        InOrder,       // never dropped while its session lasts
        NewestOfKind,  // replaces the older record of its kind still waiting here
    };
    enum class Posted : std::uint8_t { Queued, Waiting, Refused };  // Refused: no session, or too many waiting

    explicit Outbox(std::size_t capacity = 64) : capacity_(capacity) {}
    Posted post(LinkState& link, LinkMessage record, Rule rule = Rule::InOrder);
    // Hands on what waits while the writer has room.
    void flush(LinkState& link);
    void ring_on(std::shared_ptr<chan::Bell> bell) { bell_ = std::move(bell); }
    std::size_t waiting() const { return waiting_.size(); }

private:
    std::optional<chan::Sender<LinkMessage>> writer_of(LinkState& link);
    // False when the writer is gone; what waited went with it.
    bool hand_on(const chan::Sender<LinkMessage>& writer);

    std::size_t capacity_;
    std::deque<LinkMessage> waiting_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<chan::Bell> bell_;
};

// Through the outbox, never waiting; what waits for room counts as handed.
Post post_to(Outbox& out, LinkState& link, Outbox::Rule rule = Outbox::Rule::InOrder);
void set_status(LinkState& link, std::string text, bool transfer_active);
void set_progress(LinkState& link, const std::string& name, bool receiving, std::uint64_t done, std::uint64_t total);
// An accepted file that has no data yet: it is the transfer from now on, so
// the window never calls the link idle while it waits for the first chunk.
void begin_receive(LinkState& link, std::string text, const std::string& name, std::uint64_t done,
                   std::uint64_t total);
LinkStatus status_snapshot(LinkState& link);
// Cancels the file being sent, or the offer waiting for the phone's accept.
void cancel_sending(LinkState& link);
bool is_connected(LinkState& link);
Folders folders(LinkState& link);
void set_folders(LinkState& link, std::filesystem::path received);
// Hands an event to the link-events thread; dropped when it is gone.
void post_event(LinkState& link, FeatureEvent event);

// Appends a file to the send queue (dropped past 500) and wakes the sender.
// False when it was dropped.
bool queue_file(LinkState& link, SendEntry entry);

}  // namespace torvi::link
