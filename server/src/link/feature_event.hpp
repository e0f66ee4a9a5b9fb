// What link sessions and the file sender hand the link-events thread: one
// value per phone record or transfer outcome, handled in arrival order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvi::link {

struct PhoneEntry {
    std::string name;
    bool is_dir = false;
    std::uint64_t size = 0;
    std::int64_t modified_ms = 0;  // since 1970-01-01 UTC
};

namespace feature {

struct Notification {
    std::string app, title, text;
    std::vector<std::string> actions;  // at most 3 button labels
    std::vector<std::uint8_t> icon;    // PNG bytes, empty when none
    std::optional<std::string> code;   // one-time code
    std::optional<std::string> key;
    std::optional<std::string> app_id;  // package name
    bool is_call = false;
    bool reply_allowed = false;
};

struct PhoneFolderListing {
    std::uint32_t request_id = 0;
    bool ok = false;
    // ok: the folder and its entries; else `error`.
    std::string path;
    std::vector<PhoneEntry> entries;
    bool truncated = false;
    std::string error;
};

struct PhoneControlState {
    std::string hint;
    bool available = false;
};

struct CallState {
    std::uint8_t state = 0;
};

struct ReplyResult {
    std::string key, text;
    bool ok = false;
};

struct PhotoText {
    std::filesystem::path path;
};

struct ScreenshotRequest {};

struct PhoneScreenShown {
    std::uint16_t width = 0, height = 0;
    bool shown = false;
};

struct FileReceived {
    std::filesystem::path path;
    std::uint8_t file_class = 0;
};

struct FileSent {
    std::string name;
    std::uint64_t size = 0;
    std::uint8_t destination = 0;  // the entry's class
};

struct TransferFailed {
    std::string name, reason;
    bool incoming = false;
};

// What held a received file's partial name (a folder, a FIFO, a link) was
// kept aside under `kept_as`, and the file went on into the partial.
struct PartialKeptAside {
    std::string name;
    std::filesystem::path kept_as;
};

struct LinkState {
    bool connected = false;
};

struct PhoneLink {
    std::string url;
};

struct PcLinkRequest {};

}  // namespace feature

using FeatureEvent =
    std::variant<feature::Notification, feature::PhoneFolderListing, feature::PhoneControlState, feature::CallState,
                 feature::ReplyResult, feature::PhotoText, feature::ScreenshotRequest, feature::PhoneScreenShown,
                 feature::FileReceived, feature::FileSent, feature::TransferFailed, feature::LinkState,
                 feature::PhoneLink, feature::PcLinkRequest, feature::PartialKeptAside>;

}  // namespace torvi::link
