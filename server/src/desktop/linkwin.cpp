#include "desktop/linkwin.hpp"

#include "core/phonefs.hpp"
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
                if (!ev) {
                    if (ev.error() == chan::RecvError::Disconnected) return;
                    continue;
                }
                // Only the phone browser's share is handled here so far.
                if (auto* l = std::get_if<link::feature::PhoneFolderListing>(&*ev)) phonefs::apply_listing(*l);
                if (auto* s = std::get_if<link::feature::LinkState>(&*ev); s && !s->connected) phonefs::link_lost();
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::linkwin
