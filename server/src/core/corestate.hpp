// The core thread "torvi-control": the UDP socket on port 12345, the one
// phone session, the routing to the features, the periodic work and the
// window snapshot's assembly.
#pragma once

#include "base/budget.hpp"
#include "base/chan.hpp"
#include "base/i18n.hpp"
#include "core/arrivals.hpp"
#include "core/pairing.hpp"
#include "core/pcsound.hpp"
#include "core/rescans.hpp"
#include "core/session.hpp"
#include "core/tray.hpp"
#include "desktop/sendto_menu.hpp"
#include "features/desktop_services.hpp"
#include "features/unit.hpp"
#include "link/link.hpp"
#include "link/protocol.hpp"
#include "platform/udp.hpp"
#include "ui/commands.hpp"
#include "ui/ui.hpp"
#include "update/phone_app.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvi::main {

using Clock = std::chrono::steady_clock;

// True at most once per period; the first call is due.
class Every {
public:
    explicit Every(Clock::duration period) : period_(period) {}
    bool due(Clock::time_point now);
    // The next call is due whatever the time; the calls after it keep
    // their times.
    void force() { forced_ = true; }
    // When the next call will be due; `now` when it already is.
    Clock::time_point next(Clock::time_point now) const {
        return last_ && now >= *last_ && !forced_ ? std::max(now, *last_ + period_) : now;
    }
    // Due from `early` before its time, and counted from now: a wake-up that
    // comes then anyway takes the work along. With next() + `late` as the
    // latest time, a period that something else keeps (a phone's pings)
    // draws this one onto its wake-ups.
    bool due_near(Clock::time_point now, Clock::duration early) {
        if (!std::exchange(forced_, false) && last_ && now >= *last_ && now < *last_ + period_ - early) return false;
        last_ = now;
        return true;
    }

private:
    Clock::duration period_;
    std::optional<Clock::time_point> last_;
    bool forced_ = false;
};

// ---- Texts of the snapshot and the tray ----------------------------------------

// Empty when the phone app and this server agree on major and minor version.
std::string version_mismatch_text(const std::optional<std::string>& app_version);
// The notice while fresh, else the pairing state.
std::string status_line_text(const std::optional<std::string>& fresh_notice,
                             const std::optional<std::string>& paired_session_name,
                             const std::vector<std::string>& paired_names);
// What the Bye, the expiry and the activity lines call the phone.
std::string session_label(const PcSoundSession& s);
// What the snapshot carries of threads that are not the core's workers: the
// phone-log captures.
void copy_shared_states(ui::UiSnapshot& s);
// Whether the snapshot shows values that move with time alone, with no event
// the core hears of: a transfer's rate, the stream's, a recording's clock.
bool moves_by_itself(const ui::UiSnapshot& s);

// How long things last.
inline constexpr auto session_timeout = std::chrono::seconds(5);  // silence that ends a session
inline constexpr auto busy_window = std::chrono::seconds(3);      // a session this fresh refuses others
inline constexpr auto notice_life = std::chrono::seconds(8);
inline constexpr auto refused_life = std::chrono::seconds(10);
inline constexpr std::size_t rtt_samples = 60;
// The most datagrams one loop turn takes from the socket: a flood's
// millisecond, with room for a core that waited for a CPU.
inline constexpr std::size_t datagram_batch = 256;

// The worker ends the core talks to.
struct Workers {
    std::shared_ptr<link::LinkState> link = std::make_shared<link::LinkState>();
    std::shared_ptr<link::Guarded<std::optional<platform::SockAddr>>> phone_ip =
        std::make_shared<link::Guarded<std::optional<platform::SockAddr>>>();
    std::shared_ptr<link::Guarded<std::optional<link::OfferedFile>>> package_path =
        std::make_shared<link::Guarded<std::optional<link::OfferedFile>>>();

};

using features::DesktopServices;
using features::open_folder_or_report;
using features::show_in_folder_or_report;

// Process-wide values the core writes and other threads read.
inline std::atomic<std::uint32_t> phone_app_version_code{0};

// The core's state; touched by the core thread only.
// What full worker queues dropped, in one log line a second at most.
class DropLog {
public:
    void count(std::string_view worker, std::size_t n, Clock::time_point now);
    // Logs what is still untold once its second is over.
    void flush(Clock::time_point now);
    std::uint64_t total() const { return total_; }

private:
    std::map<std::string, std::uint64_t, std::less<>> untold_;
    std::optional<Clock::time_point> logged_;
    std::uint64_t total_ = 0;
};

// While a batch of datagrams is handled, the replies are gathered and go out
// together at its end, even when a handler throws; other sends go at once.
class Replies {
public:
    void send(platform::UdpSocket& socket, protocol::ByteView data, const platform::SockAddr& to) {
        if (gathering_) batch_.add(data, to);
        else (void)socket.send_to(data, to);
    }
    class Gathering {
    public:
        Gathering(Replies& r, platform::UdpSocket& socket) : r_(r), socket_(socket) { r_.gathering_ = true; }
        ~Gathering() {
            r_.gathering_ = false;
            (void)socket_.send_batch(r_.batch_);
            r_.batch_.clear();
        }
        Gathering(const Gathering&) = delete;
        Gathering& operator=(const Gathering&) = delete;

    private:
        Replies& r_;
        platform::UdpSocket& socket_;
    };

private:
    platform::UdpSendBatch batch_;
    bool gathering_ = false;
};

class Core : public features::CoreAccess {
public:
    Core(platform::UdpSocket socket, std::shared_ptr<security::SharedStore> store,
         chan::Sender<ui::UiSnapshot> snapshots, bool debug);

    // One datagram from `from`.
    void dispatch(protocol::ByteView datagram, const platform::SockAddr& from, Clock::time_point now);
    void handle_command(const ui::UiCommand& command, Clock::time_point now);
    void periodic(Clock::time_point now);
    ui::UiSnapshot build_snapshot(Clock::time_point now);

    // One loop turn: a pending command, else the datagrams waiting (at most
    // datagram_batch, each handled in arrival order), then the periodic work.
    void turn(chan::Receiver<ui::UiCommand>& commands);
    // The wait for a datagram ends early on a new command and on the
    // workers' results.
    void wake_on(chan::Receiver<ui::UiCommand>& commands);
    // When periodic work is next due: the longest a turn waits for a datagram.
    Clock::time_point next_due(Clock::time_point now) const;
    bool quick_tick_wanted(Clock::time_point now) const;
    // Without a window to ask (tests), as if it were on screen.
    bool window_on_screen() const { return !window_visible || window_visible->load(); }

    // The PC's sound to the session's phone.
    PcSound& pc_sound() { return pc_sound_; }
    Workers workers;
    Pairing pairing;
    DesktopServices desktop;
    // Each feature once, in its start order.
    features::Features features;
    template <class F>
    F& feature() {
        return features.get<F>();
    }
    // Starts the features' workers in their order.
    void start_features(features::StartContext& ctx);
    // A socket on the core's port for a worker; none when the system refused one.
    std::optional<platform::UdpSocket> clone_socket() {
        auto c = socket_.clone();
        return c ? std::optional(std::move(*c)) : std::nullopt;
    }
    // Whether the window is shown; snapshots wait while it is hidden. None:
    // always shown.
    std::shared_ptr<std::atomic<bool>> window_visible;
    // The phone-app package beside the program.
    update::PhoneAppScanner phone_app;
    std::string pc_name = "PC";
    // The file manager's send entry written at the start, and its name then.
    sendto::MenuPlace send_menu_place = sendto::MenuPlace::None;
    std::string send_menu_label;

    const std::optional<PcSoundSession>& session() const { return session_; }
    bool server_on() const { return server_on_; }
    std::uint16_t port() const { return socket_.local_port(); }
    void set_require_pairing(bool on) { pairing.required = on; }
    // `text` untranslated: the window shows it in its language until it is read.
    void set_notice(std::string text, Clock::time_point now);
    // The window commands and link events nobody handles.
    std::vector<std::size_t> unhandled_commands() const { return routes_.unhandled_commands(); }
    std::vector<std::size_t> unhandled_link_events() const { return routes_.unhandled_link_events(); }
    // What the link-events thread calls, by the event's index.
    const std::vector<features::LinkEventHandler>& link_event_handlers() const {
        return routes_.link_event_handlers();
    }

    // What features may ask of the core.
    void send(protocol::ByteView data, const platform::SockAddr& to) override;
    void send_sealed(std::uint8_t kind, protocol::ByteView data) override;
    const features::SessionView* phone_session() const override { return session_ ? &*session_ : nullptr; }
    void count_drops(std::string_view worker, std::size_t n, Clock::time_point now) override {
        drops_.count(worker, n, now);
    }
    // Logs a line that outside input caused, within the budget of its kind;
    // the kind also names the summary of the lines left out.
    void log_limited(std::string_view kind, std::string_view source, std::string line, Clock::time_point now) override;
    const std::shared_ptr<link::LinkState>& link() const override { return workers.link; }
    std::uint32_t phone_app_version() const override { return phone_app_version_code.load(); }
    const std::shared_ptr<std::atomic<std::uint8_t>>& pc_mode() const override { return pc_mode_; }
    bool debug() const override { return debug_; }
    DesktopServices& desktop_services() override { return desktop; }
    const features::Features& all_features() const override { return features; }

private:
    using Access = features::Access;
    // The core's own routes and commands, beside the features' (udp_session.cpp,
    // commands.cpp).
    void add_routes();
    void add_commands();
    bool allowed(Access access, const platform::SockAddr& from) const;
    void on_ping(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now);
    void on_bye(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now);
    void on_sealed(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now);
    void on_stream_control(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now);

    void note_damaged_files(Clock::time_point now);
    void note_failed_save(Clock::time_point now);
    // The periodic work, in its order (corestate.cpp).
    void note_connection_change();
    void report_pairing_results(Clock::time_point now);
    void every_second(Clock::time_point now);
    void expire_session(Clock::time_point now);


    void end_session(bool tell_phone);
    void discovery_reply(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now);
    void session_start(protocol::ByteView d, const platform::SockAddr& from, Clock::time_point now);
    void stream_control(const protocol::StreamRequest& r, Clock::time_point now);
    void send_stream_state();
    void send_pc_hello();
    void publish_offer();
    void peer_address_changed();
    // The stream was switched: the capture follows, the phone is told.
    void pc_sound_switched(bool from_phone);
    void update_tray(Clock::time_point now);
    // Logs whether the phone is reached over the cable, when that changes.
    void note_usb_link(bool usb);

    // UI commands (commands.cpp).
    void toggle_server();
    void save_diagnostics();
    void forget_pairings();
    void report_forget_results(Clock::time_point now);
    void set_pc_sound(bool on);

    // The messages inside sealed records, by kind (udp_session.cpp).
    void sealed_record(std::uint8_t kind, protocol::ByteView data, const platform::SockAddr& from,
                       Clock::time_point now);

    features::Registry routes_;
    std::shared_ptr<std::atomic<std::uint8_t>> pc_mode_ = std::make_shared<std::atomic<std::uint8_t>>(0);
    platform::UdpSocket socket_;
    PcSound pc_sound_;
    std::shared_ptr<platform::WakeSignal> wake_ = std::make_shared<platform::WakeSignal>();
    chan::Sender<ui::UiSnapshot> snapshots_;
    bool debug_ = false;
    platform::UdpBatch received_{datagram_batch, protocol::max_datagram};
    ArrivalGauge arrivals_;
    Replies replies_;

    bool server_on_ = true;
    std::optional<PcSoundSession> session_;
    std::optional<std::string> last_phone_label_;
    std::optional<std::optional<platform::SockAddr>> last_peer_addr_;
    std::optional<std::pair<std::string, Clock::time_point>> notice_;
    struct Notice {
        std::uint64_t id = 0;
        std::string text;
    };
    std::deque<Notice> unread_notices_;  // oldest first
    bool forget_unwritten_ = false;  // the last forget is not on disk yet
    std::uint64_t last_notice_id_ = 0;
    std::optional<std::pair<platform::SockAddr, Clock::time_point>> last_refused_;
    TrayMirror tray_;
    std::uint8_t usb_link_ = 2;
    std::deque<float> rtt_history_;
    budget::Budget budget_;  // what outside input may log and show
    DropLog drops_;
    // What the shown window has: an equal snapshot is not sent again.
    std::optional<ui::UiSnapshot> shown_;
    // Something came in since the last snapshot, which may change it.
    bool news_ = true;
    bool moving_ = false;  // moves_by_itself of the last snapshot
    bool news_between_ticks_ = false;  // the last snapshot was news_now's
    // Into a shown window where nothing moves, news goes at once, once
    // between two quarter-second ticks: a phone's ping costs no wake-up of
    // its own, and a burst waits for the tick.
    // The second's work: a phone's session (and the second after it ended),
    // a window on screen, log lines left out. Without any, the core sleeps
    // until something comes or the five seconds' rescans.
    bool seconds_wanted() const {
        return session_ || second_had_session_ || window_on_screen() || budget_.holds_left_out();
    }
    bool second_had_session_ = false;
    std::optional<Clock::time_point> last_second_;
    bool news_now() const { return news_ && !moving_ && !news_between_ticks_ && window_on_screen(); }

    Every tick_250_{std::chrono::milliseconds(250)};
    Every tick_1s_{std::chrono::seconds(1)};
    Every tick_5s_{std::chrono::seconds(5)};
    // With a phone, the second's and the five seconds' work ride on its
    // pings when these are near their time.
    static constexpr Clock::duration ride_early = std::chrono::milliseconds(50);
    static constexpr Clock::duration ride_late = std::chrono::milliseconds(150);
    bool tick_due(Every& e, Clock::time_point now) { return session_ ? e.due_near(now, ride_early) : e.due(now); }
    Clock::time_point tick_next(const Every& e, Clock::time_point now) const {
        const auto at = e.next(now);
        return session_ && at > now ? at + ride_late : at;
    }
    Rescans rescans_;
};

struct CoreThreadContext;
// Binds UDP port 12345, retrying every 2 s with the failure in the window.
platform::UdpSocket bind_core_socket(chan::Sender<ui::UiSnapshot>& snapshots, std::uint16_t port);

}  // namespace torvi::main
