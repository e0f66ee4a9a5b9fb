#include "desktop/linkwin.hpp"

#include "platform/process.hpp"

#include <system_error>
#include <thread>

namespace torvi::linkwin {

bool start_features_thread(FeaturesContext ctx) {
    try {
        std::thread([ctx = std::move(ctx)]() mutable {
            platform::set_thread_name("torvi-link-features");
            for (;;) {
                while (ctx.from_mirror.try_recv()) {
                }
                auto ev = ctx.events.recv_timeout(std::chrono::milliseconds(250));
                if (!ev && ev.error() == chan::RecvError::Disconnected) return;
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::linkwin
