#include "desktop/notify.hpp"

#include "platform/process.hpp"
#include "platform/toast.hpp"

#include <system_error>
#include <thread>

namespace torvi::notify {

void build_toast(const std::string& title, const std::string& text, const std::string& attribution, bool silent) {
    platform::Toast t;
    t.title = title;
    t.body = attribution.empty() ? text : text + "\n" + attribution;
    t.silent = silent;
    // The notification service may take its time; the caller is often the core thread.
    try {
        std::thread([t = std::move(t)] {
            platform::set_thread_name("torvi-toast");
            (void)platform::show_toast(t);
        }).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace torvi::notify
