// The Files page's read-only view of the phone's storage: one folder request
// at a time, numbered so that late answers are dropped.
#pragma once

#include "link/feature_event.hpp"
#include "link/linkstate.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvi::phonefs {

struct PhoneBrowserState {
    std::string current_path;  // "/"-separated, empty for the root
    std::vector<link::PhoneEntry> entries;
    std::string message;
    std::uint64_t changes = 0;
    bool truncated = false;
    bool loading = false;
    std::optional<std::chrono::steady_clock::time_point> pending_since;
    std::uint32_t sequence = 0;
};

// The number after `sequence`; never 0.
std::uint32_t next_sequence(std::uint32_t sequence);
std::uint32_t note_request();
void set_error(std::string text);
std::string join_path(std::string_view base, std::string_view name);
// The entry's path and its folder flag; none past the end.
std::optional<std::pair<std::string, bool>> entry_path(std::size_t index);
// The same, only while the listing is still the one of `changes` and the
// entry still has that name: a click on a replaced listing finds nothing.
std::optional<std::pair<std::string, bool>> entry_path(std::size_t index, std::string_view name,
                                                       std::uint64_t changes);
inline constexpr std::chrono::milliseconds request_timeout{12'000};
// A copy for the window; a request pending longer than `timeout` ends first.
PhoneBrowserState browser_state(std::chrono::milliseconds timeout = request_timeout);
// The same, as seen at `now`.
PhoneBrowserState browser_state_at(std::chrono::steady_clock::time_point now,
                                   std::chrono::milliseconds timeout = request_timeout);
// The same, none while it is still the state of `changes`.
std::optional<PhoneBrowserState> changed_browser_state(std::optional<std::uint64_t> changes,
                                                       std::chrono::steady_clock::time_point now,
                                                       std::chrono::milliseconds timeout = request_timeout);
// The link-events thread's side: a listing or error answer, the link lost.
void apply_listing(const link::feature::PhoneFolderListing& listing);
void link_lost();

// Asks the phone for a folder; the outcome shows in the state. A phone app
// too old for the browser (by its version code) is not asked.
// The request goes through `post`, else through `link::send`.
void request_phone_folder(link::LinkState& link, const std::string& path, std::uint32_t app_version_code,
                          const link::Post& post = {});

namespace detail {
// Tests only: back to the state of a fresh process.
void reset();
}  // namespace detail

}  // namespace torvi::phonefs
