// Remote control of the PC's media sessions, their album art, and the
// full-screen activity signal.
#pragma once

#include "base/chan.hpp"
#include "link/protocol.hpp"
#include "platform/media_sessions.hpp"
#include "platform/udp.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvi::media {

namespace msg {
struct PeerAddress { std::optional<platform::SockAddr> addr; };
struct Action { std::uint8_t action = 0; std::uint32_t value = 0; };
struct ArtRequest { std::uint32_t art_id = 0; };
// Pauses what plays for a phone call, and resumes it after the call.
struct CallPause { bool pause = false; };
}  // namespace msg
using MediaCommand = std::variant<msg::PeerAddress, msg::Action, msg::ArtRequest, msg::CallPause>;

// Commands from datagrams may be dropped, and only the newest cover request
// waits; the peer address is kept (the newest), every call pause in order.
// In the message namespace, so that a hand-off finds it by its type.
namespace msg {
inline chan::OfferRule offer_rule(const MediaCommand& c) {
    if (std::holds_alternative<msg::Action>(c)) return {};
    if (std::holds_alternative<msg::ArtRequest>(c)) return {false, 2};
    if (std::holds_alternative<msg::CallPause>(c)) return {true, 0};
    return {true, c.index() + 1};
}
}  // namespace msg
// Small: a flood of commands ends soon after the datagrams do.
inline constexpr std::size_t channel_capacity = 16;

// Mode of the last full-screen check: 0 nothing, 1 a full-screen program in
// front, 2 media playing.
inline std::atomic<std::uint8_t> status_code{0};

inline constexpr std::size_t max_cover = 524'288;

inline constexpr std::string_view media_thread_name = "torvi-media";
// `connect` finds the session's players; tests give a fake.
using ConnectSessions = std::function<std::unique_ptr<platform::MediaSessions>()>;
bool spawn_media_thread(platform::UdpSocket socket, chan::Receiver<MediaCommand> rx, bool debug,
                        ConnectSessions connect = platform::connect_media_sessions);

// The phone's name for a player, from its session id.
std::string app_name(std::string_view player_id);
// 0 is kept for "no cover".
std::uint32_t art_id(const protocol::MediaRecord& m);
protocol::MediaRecord media_record(const platform::MediaPlayer& p);
// "tocar, pausar, …" for the log.
std::string controls_text(std::uint8_t controls);

// The cover's bytes from the player's art address: file:// from disk (a plain
// file only, never through a link), http(s):// fetched (an https address
// only ever redirected to https); none unless it is a PNG, JPEG or WebP of at
// most max_cover bytes.
std::optional<std::vector<std::uint8_t>> read_cover(const std::string& url);
std::vector<protocol::Bytes> art_datagrams(std::uint32_t art_id, const std::vector<std::uint8_t>& cover);
// Sends the cover from a thread of its own, from a copy of `socket`.
void spawn_art_thread(const platform::UdpSocket& socket, const platform::SockAddr& to, std::uint32_t art_id,
                      const std::vector<std::uint8_t>& cover);

protocol::Bytes build_media_status(std::uint8_t mode, std::string_view text);
// A media player or browser, by its display name or program file.
bool player_or_browser(std::string_view program);
// Mode and text of the full-screen check for the front program (none when
// nothing fills the screen) and the media state just read. A program that
// owns a player of the session (`player_pids`, asked only when the name does
// not tell) is a player whatever its name.
std::pair<std::uint8_t, std::string> fullscreen_mode(
    std::optional<std::uint32_t> fullscreen_pid, std::uint8_t playback, const std::string& app,
    const std::function<std::vector<std::uint32_t>()>& player_pids = {});

}  // namespace torvi::media
