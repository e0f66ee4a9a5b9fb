// The shared lists the window shows and the core reads: the transfer
// history, and the size texts of the Files page.
#pragma once

#include "base/appstate.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace torvi::ui {

// Puts the record at the front; the oldest ones past 40 are dropped.
void update_history(appstate::TransferRecord record);
// A copy of the whole history, newest first.
std::vector<appstate::TransferRecord> history_snapshot();

// "{} B", whole KB, MB with one decimal, GB with two; the decimal separator
// of the current language.
std::string format_size_mib(std::uint64_t bytes);

}  // namespace torvi::ui
