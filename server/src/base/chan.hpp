// Multi-producer, single-consumer channels between threads.
//
// A channel is made as a (Sender, Receiver) pair. Senders are copyable; the
// receiver learns that every sender is gone (Disconnected) once the queue is
// drained. When the receiver is gone, sends fail and the value is dropped.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace torvi::chan {

enum class SendError { Disconnected, Full, Timeout };

// How an offer treats a value. A kept value (a control message) is never
// dropped and always finds room; a value with a key replaces the queued one
// with the same key, so only the newest waits. When the channel is full the
// oldest value that is not kept makes room.
struct OfferRule {
    bool keep = false;
    std::uint64_t key = 0;  // 0: none
};

struct Offered {
    bool queued = false;     // false when the receiver is gone or the value was dropped
    std::size_t dropped = 0; // older values dropped to make room
};
enum class RecvError { Empty, Timeout, Disconnected };

// Wakes one thread that waits on several channels: each channel rings it on
// every send and when its last sender goes.
class Bell {
public:
    Bell() = default;
    // `on_ring` runs on the ringing thread after each ring, for a waiter that
    // sleeps on something else than the bell (a socket).
    explicit Bell(std::function<void()> on_ring) : on_ring_(std::move(on_ring)) {}

    std::uint64_t count() {
        std::lock_guard lk(mu_);
        return rung_;
    }
    void ring() {
        {
            std::lock_guard lk(mu_);
            ++rung_;
        }
        cv_.notify_all();
        if (on_ring_) on_ring_();
    }
    // Returns once the bell rang after `seen` was counted.
    void wait_past(std::uint64_t seen) {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return rung_ != seen; });
    }
    // The same, giving up after `timeout`; false then.
    template <class Rep, class Period>
    bool wait_past_for(std::uint64_t seen, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, timeout, [&] { return rung_ != seen; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::uint64_t rung_ = 0;
    const std::function<void()> on_ring_;
};

namespace detail {

template <class T>
struct Shared {
    explicit Shared(std::size_t cap) : capacity(cap) {}

    std::mutex mu;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;
    std::size_t capacity;  // 0 = unbounded
    std::size_t senders = 0;
    bool receiver_alive = true;
    std::shared_ptr<Bell> bell;
    std::shared_ptr<Bell> room_bell;  // rung once when a value leaves or the receiver goes

    bool full() const { return capacity != 0 && queue.size() >= capacity; }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(const Sender& o) {
        if (this != &o) {
            detach();
            s_ = o.s_;
            attach();
        }
        return *this;
    }
    Sender& operator=(Sender&& o) noexcept {
        if (this != &o) {
            detach();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~Sender() { detach(); }

    explicit operator bool() const { return static_cast<bool>(s_); }

    // Blocks while a bounded channel is full. False when the receiver is gone.
    bool send(T value) const {
        if (!s_) return false;
        std::unique_lock lk(s_->mu);
        s_->not_full.wait(lk, [&] { return !s_->receiver_alive || !s_->full(); });
        return push(lk, std::move(value));
    }

    std::expected<void, SendError> try_send(T value) const {
        if (!s_) return std::unexpected(SendError::Disconnected);
        std::unique_lock lk(s_->mu);
        if (!s_->receiver_alive) return std::unexpected(SendError::Disconnected);
        if (s_->full()) return std::unexpected(SendError::Full);
        push(lk, std::move(value));
        return {};
    }

    // Never waits: see OfferRule. `rule` is called on queued values too. A
    // value that replaces an older one of its key goes to the back, after
    // what came before it.
    template <class Rule>
    Offered offer(T value, Rule rule) const {
        if (!s_) return {};
        std::unique_lock lk(s_->mu);
        if (!s_->receiver_alive) return {};
        const OfferRule r = rule(value);
        bool replaced = false;
        if (r.key != 0) {
            const auto it = std::find_if(s_->queue.begin(), s_->queue.end(),
                                         [&](const T& q) { return rule(q).key == r.key; });
            if (it != s_->queue.end()) {
                s_->queue.erase(it);
                replaced = true;
            }
        }
        Offered out{true, 0};
        if (!replaced && !r.keep && s_->full()) {
            const auto it = std::find_if(s_->queue.begin(), s_->queue.end(), [&](const T& q) { return !rule(q).keep; });
            if (it == s_->queue.end()) return {false, 1};  // only kept values: the new one goes
            s_->queue.erase(it);
            out.dropped = 1;
        }
        push(lk, std::move(value));
        return out;
    }

    // Rings `bell` once when a value next leaves the queue or the receiver
    // goes; at once when there is room now. For a sender that never waits
    // and keeps what did not fit.
    void ring_when_room(std::shared_ptr<Bell> bell) const {
        if (!s_ || !bell) return;
        {
            std::lock_guard lk(s_->mu);
            if (s_->receiver_alive && s_->full()) {
                s_->room_bell = std::move(bell);
                return;
            }
        }
        bell->ring();
    }

    template <class Rep, class Period>
    std::expected<void, SendError> send_timeout(T value, std::chrono::duration<Rep, Period> timeout) const {
        if (!s_) return std::unexpected(SendError::Disconnected);
        std::unique_lock lk(s_->mu);
        if (!s_->not_full.wait_for(lk, timeout, [&] { return !s_->receiver_alive || !s_->full(); }))
            return std::unexpected(SendError::Timeout);
        if (!push(lk, std::move(value))) return std::unexpected(SendError::Disconnected);
        return {};
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);

    explicit Sender(std::shared_ptr<detail::Shared<T>> s) : s_(std::move(s)) { attach(); }

    bool push(std::unique_lock<std::mutex>& lk, T&& value) const {
        if (!s_->receiver_alive) return false;
        s_->queue.push_back(std::move(value));
        const auto bell = s_->bell;
        lk.unlock();
        s_->not_empty.notify_one();
        if (bell) bell->ring();
        return true;
    }

    void attach() {
        if (!s_) return;
        std::lock_guard lk(s_->mu);
        ++s_->senders;
    }

    void detach() {
        if (!s_) return;
        bool last;
        std::shared_ptr<Bell> bell;
        {
            std::lock_guard lk(s_->mu);
            last = --s_->senders == 0;
            if (last) bell = s_->bell;
        }
        if (last) s_->not_empty.notify_all();
        if (bell) bell->ring();
        s_.reset();
    }

    std::shared_ptr<detail::Shared<T>> s_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    explicit operator bool() const { return static_cast<bool>(s_); }

    // Blocks until a value arrives; none once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        if (!s_) return std::nullopt;
        std::unique_lock lk(s_->mu);
        s_->not_empty.wait(lk, [&] { return !s_->queue.empty() || s_->senders == 0; });
        if (s_->queue.empty()) return std::nullopt;
        return pop(lk);
    }

    std::expected<T, RecvError> try_recv() {
        if (!s_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lk(s_->mu);
        if (s_->queue.empty())
            return std::unexpected(s_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
        return pop(lk);
    }

    template <class Rep, class Period>
    std::expected<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        if (!s_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lk(s_->mu);
        if (!s_->not_empty.wait_for(lk, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; }))
            return std::unexpected(RecvError::Timeout);
        if (s_->queue.empty()) return std::unexpected(RecvError::Disconnected);
        return pop(lk);
    }

    // From now on sends and the last sender's going also ring `bell`.
    void ring_on(std::shared_ptr<Bell> bell) {
        if (!s_) return;
        std::lock_guard lk(s_->mu);
        s_->bell = std::move(bell);
    }

    std::size_t size() const {
        if (!s_) return 0;
        std::lock_guard lk(s_->mu);
        return s_->queue.size();
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);

    explicit Receiver(std::shared_ptr<detail::Shared<T>> s) : s_(std::move(s)) {}

    T pop(std::unique_lock<std::mutex>& lk) {
        T v = std::move(s_->queue.front());
        s_->queue.pop_front();
        const auto room = std::exchange(s_->room_bell, nullptr);
        lk.unlock();
        s_->not_full.notify_one();
        if (room) room->ring();
        return v;
    }

    void close() {
        if (!s_) return;
        std::shared_ptr<Bell> room;
        {
            std::lock_guard lk(s_->mu);
            s_->receiver_alive = false;
            s_->queue.clear();
            room = std::exchange(s_->room_bell, nullptr);
        }
        s_->not_full.notify_all();
        if (room) room->ring();
        s_.reset();
    }

    std::shared_ptr<detail::Shared<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto s = std::make_shared<detail::Shared<T>>(capacity);
    return {Sender<T>(s), Receiver<T>(s)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    return make_channel<T>(0);
}

// capacity must be at least 1.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    return make_channel<T>(capacity == 0 ? 1 : capacity);
}

}  // namespace torvi::chan
