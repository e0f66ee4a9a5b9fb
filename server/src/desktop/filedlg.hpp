// The file picker that sends files to the phone and the picker of the
// received-files folder. Each runs on a detached thread of its own.
#pragma once

#include "link/linkstate.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace torvi::filedlg {

// Asks for the folder statistics to be counted again.
using Rescan = std::function<void()>;

// Thread bodies: show the dialog, then act on the choice.
void pick_files_thread(std::shared_ptr<link::LinkState> link);
void pick_receive_folder_thread(std::shared_ptr<link::LinkState> link, Rescan rescan);

// What the pickers do with a choice. Paths that are not (or no longer) plain
// files, or not a folder, are dropped.
void send_chosen_files(link::LinkState& link, const std::vector<std::filesystem::path>& chosen);
void use_receive_folder(link::LinkState& link, const Rescan& rescan,
                        const std::filesystem::path& chosen);

// Starts one picker on a new detached thread; false when it could not start.
bool start_pick_files(std::shared_ptr<link::LinkState> link);
bool start_pick_receive_folder(std::shared_ptr<link::LinkState> link, Rescan rescan);

}  // namespace torvi::filedlg
