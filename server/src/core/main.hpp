// The main routine and what it shares with the core thread.
#pragma once

#include "base/chan.hpp"
#include "ui/commands.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

namespace torvi::link {
struct LinkState;
}

namespace torvi::main {

inline constexpr const char* window_title = "Torvi Server";
inline constexpr const char* instance_name = "TorviServerSingleInstance";

// The main routine of torvi-server; returns the process exit code.
int main(int argc, char** argv);

// Paths of a --send that no running instance took; the core thread queues them.
void add_pending_send_paths(const std::vector<std::filesystem::path>& paths);
std::vector<std::filesystem::path> take_pending_paths();
// Queues them all, missing ones too, so the sender reports each it cannot send.
void queue_pending_sends(link::LinkState& link);

struct CoreThreadContext {
    chan::Receiver<ui::UiCommand> commands;
    chan::Sender<ui::UiSnapshot> snapshots;
    bool debug = false;
    // Whether the window is shown; none: always taken as shown.
    std::shared_ptr<std::atomic<bool>> window_visible;
};

// The body of the core thread "torvi-control"; never returns.
[[noreturn]] void run_core(CoreThreadContext ctx);

}  // namespace torvi::main
