// The phone's UDP session as a start datagram makes or changes it, and the
// replies that refuse one.
#pragma once

#include "core/pcsound.hpp"
#include "link/link.hpp"
#include "link/netpath.hpp"
#include "link/security_trailer.hpp"
#include "update/phone_app.hpp"

#include <optional>
#include <string>

namespace torvi::main {

// A session for `from`; `proof` is the accepted trailer that makes it paired.
PcSoundSession new_session(const platform::SockAddr& from, const protocol::AudioConfig& cfg,
                           const std::optional<std::string>& app_version, const security::TrailerResult* proof,
                           Clock::time_point now);
// The same phone started again: its version, its key when `proof` is a new
// one, and its settings. True when the running capture must take new
// settings (the tag alone is not worth it).
bool restart_settings(PcSoundSession& s, const protocol::AudioConfig& cfg,
                      const std::optional<std::string>& app_version, const security::TrailerResult* proof);
// "PC in use by {ip}", to a phone that tried while another's session is fresh.
protocol::Bytes busy_reply(const std::string& ip);
// Why a session needs pairing first.
protocol::Bytes refused_reply(security::TrailerCheck check);

// Whether the session's phone is reached over the USB network link.
bool peer_on_usb(const PcSoundSession& s);
// The log line of a session whose phone fell silent.
std::string expiry_line(const PcSoundSession& s, Clock::time_point now);
// Whether the phone's app switches PC sound itself and hears its state.
bool app_switches_sound(const PcSoundSession& s);
// The phone's stream switch; true when it turned the stream on or off.
bool take_stream_request(PcSoundSession& s, const protocol::StreamRequest& r);
protocol::Bytes stream_state(const PcSoundSession& s);

// The PC's hello, with the phone-app package on offer if there is one.
protocol::Bytes pc_hello(const update::PhoneAppScanner& phone_app);
// The listener serves only the file of the current offer.
void publish_package(const update::PhoneAppScanner& phone_app,
                     link::Guarded<std::optional<link::OfferedFile>>& package_path);

}  // namespace torvi::main
