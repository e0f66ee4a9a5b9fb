#include "core/main.hpp"

#include <thread>

using namespace std::chrono_literals;

namespace torvi::main {

void run_core(CoreThreadContext ctx) {
    for (;;) {
        // Commands take effect once their handling lands; until then they are drained.
        auto c = ctx.commands.recv_timeout(100ms);
        if (!c && c.error() == chan::RecvError::Disconnected) std::this_thread::sleep_for(100ms);
    }
}

}  // namespace torvi::main
