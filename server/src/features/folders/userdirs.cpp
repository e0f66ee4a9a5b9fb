#include "features/folders/userdirs.hpp"

#include "base/worker.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

#include <thread>

namespace torvi::userdirs {

bool start_watch(std::function<void()> before_reading) {
    try {
        std::thread([before_reading = std::move(before_reading)] {
            const std::string name(watch_thread_name);
            platform::set_thread_name(name);
            // Ends only when nothing can be watched: the file is then read
            // at each use, as before any watch.
            platform::UserDirsWatch watch;
            worker::guarded(name, [&] {
                do {
                    if (before_reading) before_reading();
                    watch.reload();
                } while (watch.wait());
            });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::userdirs
