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

namespace kind {
inline constexpr std::uint8_t link_hello = 1, file_offer = 2, file_accept = 3, file_refuse = 4, file_chunk = 5,
                              file_end = 6, file_result = 7, file_cancel = 8, phone_request = 9,
                              request_answer = 10, notification_posted = 11, keep_alive = 12,
                              phone_screen = 14, notification_reply = 15, notification_dismiss = 16,
                              reply_result = 17, pc_mode = 18, call_state = 19, notification_button = 20,
                              pc_notice = 21, phone_folder_request = 22, phone_folder_listing = 23,
                              phone_file_request = 24, mirror_action = 25, phone_text = 26,
                              phone_action = 27;
}

// Limits of a NotificationPosted record's optional fields.
inline constexpr std::size_t kMaxActions = 3;
inline constexpr std::size_t kMaxActionChars = 40;
inline constexpr std::size_t kMaxIcon = 49'152;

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
