// A feature of the server is one object: it registers with the core what it
// handles (the phone's datagrams by type, the sealed records by kind, the
// link's events by kind, the window's commands), starts its workers and
// fills its part of the window's snapshot. The core keeps the socket, the
// session, pairing and the routing; it calls every member below on its own
// thread, and the link events' handlers on the link-events thread.
#pragma once

#include "base/chan.hpp"
#include "link/feature_event.hpp"
#include "link/link.hpp"
#include "link/protocol.hpp"
#include "platform/udp.hpp"
#include "ui/commands.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::features {

using Clock = std::chrono::steady_clock;

// Who may send a datagram or a sealed record.
enum class Access : std::uint8_t { Anyone, Session, SessionIp, PairedSession };

// What a feature knows of the phone's UDP session.
struct SessionView {
    platform::SockAddr addr;
    bool paired = false;
    std::optional<std::string> app_version;
    std::optional<std::string> phone_name;
    Clock::time_point started{};
};

struct DesktopServices;
class Features;

// What a feature may ask of the core.
class CoreAccess {
public:
    // A datagram; replies to a batch go out together at its end.
    virtual void send(protocol::ByteView data, const platform::SockAddr& to) = 0;
    // A sealed record to the paired session; nothing without one.
    virtual void send_sealed(std::uint8_t kind, protocol::ByteView data) = 0;
    // None while no phone has a session.
    virtual const SessionView* phone_session() const = 0;
    // What a full worker queue dropped, for the core's one log line a second.
    virtual void count_drops(std::string_view worker, std::size_t n, Clock::time_point now) = 0;
    // A log line that outside input caused, within the budget of its kind.
    virtual void log_limited(std::string_view kind, std::string_view source, std::string line,
                             Clock::time_point now) = 0;
    // The window's status line for a while.
    virtual void set_notice(std::string text, Clock::time_point now) = 0;
    // The TCP link to the phone.
    virtual const std::shared_ptr<link::LinkState>& link() const = 0;
    // The version code of the session's phone app as the core last
    // published it; 0 without a session or a version.
    virtual std::uint32_t phone_app_version() const = 0;
    // The PC's automatic mode (0 normal, 1 game, 2 meeting): the modes
    // feature writes the cell, any thread may read it.
    virtual const std::shared_ptr<std::atomic<std::uint8_t>>& pc_mode() const = 0;
    virtual bool debug() const = 0;
    // The programs, dialogs and desktop devices that several features act
    // through; what one feature alone uses is its own.
    virtual DesktopServices& desktop_services() = 0;
    // Every feature, each once, already there when the first attaches: what
    // one asks of another it looks up here in `attach`, since tests attach
    // without starting.
    virtual const Features& all_features() const = 0;

protected:
    ~CoreAccess() = default;
};

// Hands a message to a worker without waiting; what a full queue drops is
// counted. The rule of what may be dropped is found by the message's type.
template <class T, class M>
void offer(CoreAccess& core, const chan::Sender<T>& tx, M msg, std::string_view worker) {
    const auto r = tx.offer(T{std::move(msg)}, [](const T& m) { return offer_rule(m); });
    if (r.dropped) core.count_drops(worker, r.dropped, Clock::now());
}

using DatagramHandler = std::function<void(protocol::ByteView, const platform::SockAddr&, Clock::time_point)>;
using SealedHandler = std::function<void(protocol::ByteView, Clock::time_point)>;
using CommandHandler = std::function<void(const ui::UiCommand&, Clock::time_point)>;
// Called on the link-events thread, never on the core's.
using LinkEventHandler = std::function<void(link::FeatureEvent&)>;
using LinkChange = std::function<void(bool connected)>;

// The shortest datagram or record a handler gets is its type's or kind's
// length in the protocol's tables; shorter ones are ignored.
struct DatagramRoute {
    Access access = Access::Session;
    bool alive = false;  // refreshes the session's last_seen, before the length is looked at
    DatagramHandler handle;
};

struct SealedRoute {
    Access access = Access::PairedSession;
    SealedHandler handle;
};

// Who handles what: one handler per datagram type, sealed kind, link event
// and command. A second registration of one of them, or a route for a type
// or kind the phone does not send, is a mistake of the program and throws,
// so that it shows in the first test.
class Registry {
public:
    Registry();

    void datagram(protocol::PacketType type, DatagramRoute route);
    void sealed(std::uint8_t kind, SealedRoute route);
    template <class C, class F>
    void command(F handler) {
        constexpr std::size_t index = command_index<C>();
        add_command(index, [h = std::move(handler)](const ui::UiCommand& c, Clock::time_point now) {
            h(*std::get_if<index>(&static_cast<const ui::UiCommandVariant&>(c)), now);
        });
    }

    // The link's events run on the link-events thread: what the handler
    // keeps it shares with no other thread, or hands to its feature's worker.
    template <class E, class F>
    void link_event(F handler) {
        constexpr std::size_t index = link_event_index<E>();
        add_link_event(index, [h = std::move(handler)](link::FeatureEvent& e) { h(*std::get_if<index>(&e)); });
    }
    // What a feature does when the phone's link comes up or goes, any number
    // of them, on the link-events thread in the order they were added, by the
    // one handler of `link::feature::LinkState`.
    void link_change(LinkChange handler) { link_changes_->push_back(std::move(handler)); }
    std::shared_ptr<const std::vector<LinkChange>> link_changes() const { return link_changes_; }

    // None for what nobody handles.
    const DatagramRoute* datagram_route(std::uint8_t type) const;
    const SealedRoute* sealed_route(std::uint8_t kind) const;
    const CommandHandler* command_handler(std::size_t index) const;
    const LinkEventHandler* link_event_handler(std::size_t index) const;
    // The link-events thread's copy, by index in the variant.
    const std::vector<LinkEventHandler>& link_event_handlers() const { return link_events_; }
    // The commands and link events nobody handles, by index; empty once every one is.
    std::vector<std::size_t> unhandled_commands() const;
    std::vector<std::size_t> unhandled_link_events() const;

private:
    template <class E, std::size_t I = 0>
    static constexpr std::size_t link_event_index() {
        static_assert(I < std::variant_size_v<link::FeatureEvent>, "not a link event");
        if constexpr (std::is_same_v<std::variant_alternative_t<I, link::FeatureEvent>, E>) return I;
        else return link_event_index<E, I + 1>();
    }
    void add_link_event(std::size_t index, LinkEventHandler handler);
    template <class C, std::size_t I = 0>
    static constexpr std::size_t command_index() {
        static_assert(I < std::variant_size_v<ui::UiCommandVariant>, "not a window command");
        if constexpr (std::is_same_v<std::variant_alternative_t<I, ui::UiCommandVariant>, C>) return I;
        else return command_index<C, I + 1>();
    }
    void add_command(std::size_t index, CommandHandler handler);

    std::array<std::optional<DatagramRoute>, 256> datagrams_;
    std::array<std::optional<SealedRoute>, 256> sealed_;
    std::vector<CommandHandler> commands_;
    std::vector<LinkEventHandler> link_events_;
    std::shared_ptr<std::vector<LinkChange>> link_changes_ = std::make_shared<std::vector<LinkChange>>();
};

// What the workers start with; the program's start only, not the tests'.
struct StartContext {
    // A clone of the core's socket, to answer the phone from; none when the
    // system refused one.
    std::function<std::optional<platform::UdpSocket>()> clone_socket;
    std::shared_ptr<link::LinkState> link;
    // The phone app's version code as the core publishes it; any thread may ask.
    std::function<std::uint32_t()> app_version_code;
    bool debug = false;
};

class Feature {
public:
    virtual ~Feature() = default;

    // Registers its routes and commands with the core.
    virtual void attach(Registry& routes, CoreAccess& core) = 0;
    // Starts its workers; of `all`, those before it in the list have started.
    virtual void start(StartContext&, Features&) {}
    // The wait for a datagram ends early when one of its results comes.
    virtual void ring_on(const std::shared_ptr<chan::Bell>&) {}
    // Each loop turn, after the core's own work.
    virtual void periodic(Clock::time_point) {}
    virtual void every_second(Clock::time_point) {}
    // The session's address changed, or the session ended (none).
    virtual void peer_changed(const std::optional<platform::SockAddr>&) {}
    // A new phone's session began.
    virtual void session_started() {}
    virtual void fill(ui::UiSnapshot&, Clock::time_point) {}
    // Whether it wants the quarter-second tick while the window is hidden.
    virtual bool quick_tick_wanted(Clock::time_point) const { return false; }
    // When its next timed work is due, if any.
    virtual std::optional<Clock::time_point> next_due(Clock::time_point) const { return std::nullopt; }
};

// The features in their start order, one of each kind.
class Features {
public:
    explicit Features(std::vector<std::unique_ptr<Feature>> list) : list_(std::move(list)) {}

    template <class F>
    F* find() const {
        for (const auto& f : list_)
            if (auto* p = dynamic_cast<F*>(f.get())) return p;
        return nullptr;
    }
    template <class F>
    F& get() const {
        if (auto* p = find<F>()) return *p;
        throw std::logic_error("a feature asked for one that is not in the list");
    }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }

private:
    std::vector<std::unique_ptr<Feature>> list_;
};

}  // namespace torvi::features
