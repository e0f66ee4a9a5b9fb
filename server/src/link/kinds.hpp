// The link kinds: the first plaintext byte of every link record, and the
// readers of the phone's payloads that are not file records.
#pragma once

#include "link/feature_event.hpp"
#include "link/linkstate.hpp"
#include "link/protocol.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::link {

// Kind 14 is PhoneScreenRequest from the PC, kind 27 OpenLinkOnPhone.
enum class LinkKind : std::uint8_t {
    LinkHello = 1,
    FileOffer = 2,
    FileAccept = 3,
    FileRefuse = 4,
    FileChunk = 5,
    FileEnd = 6,
    FileResult = 7,
    FileCancel = 8,
    PhoneRequest = 9,
    RequestAnswer = 10,
    NotificationPosted = 11,
    KeepAlive = 12,
    PhoneScreenShown = 14,
    NotificationReply = 15,
    NotificationDismiss = 16,
    ReplyResult = 17,
    PcMode = 18,
    CallState = 19,
    NotificationButton = 20,
    PcNotice = 21,
    PhoneFolderRequest = 22,
    PhoneFolderListing = 23,
    PhoneFileRequest = 24,
    MirrorAction = 25,
    PhoneText = 26,
    PhoneAction = 27,
};
constexpr std::uint8_t byte(LinkKind k) { return static_cast<std::uint8_t>(k); }

// Limits of a NotificationPosted record's optional fields.
inline constexpr std::size_t max_actions = 3;
inline constexpr std::size_t max_action_chars = 40;
inline constexpr std::size_t max_icon = 49'152;

// LinkHello: the feature bits and the received-files folder.
protocol::Bytes build_hello(std::uint32_t features, std::string_view received_folder);

// Always an event; fields that do not fit or fail their checks are absent.
feature::Notification parse_notification(protocol::ByteView payload);
// None when the record is to be dropped without an event.
std::optional<feature::PhoneFolderListing> parse_folder_listing(protocol::ByteView payload);
// Kinds 3, 4 and 7; none when the payload is too short.
std::optional<FileReply> parse_file_reply(std::uint8_t kind, protocol::ByteView payload);
// The event a phone-event kind becomes; none for kinds that have none.
std::optional<FeatureEvent> parse_phone_event(std::uint8_t kind, protocol::ByteView payload);

}  // namespace torvi::link
