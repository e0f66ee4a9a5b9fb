// One running instance per user session, and the way a second start asks the
// running one to show its window.
#pragma once

#include <functional>
#include <memory>

namespace torvi::platform {

class SingleInstance {
public:
    virtual ~SingleInstance() = default;

    // True when this process holds the session's lock (it is the first instance).
    virtual bool is_first() const = 0;

    // First instance only: calls `on_show` on a background thread whenever a
    // later start asks for the window.
    virtual void listen(std::function<void()> on_show) = 0;

    // Later instance only: asks the running instance to show its window.
    // False when it could not be reached.
    virtual bool request_show() = 0;

    // The clean end of the first instance: removes the socket, then the lock
    // file, and only then lets the lock go. A start meanwhile either finds
    // the lock held or takes a lock file of its own, and never loses its
    // socket to this end. Nothing without the lock: the files may be another's.
    virtual void end() = 0;
};

// The thread listen() starts.
inline constexpr const char* instance_thread_name = "torvi-instance";

// Takes the lock named after `name` in the session's runtime folder. The lock
// is held until end(), the instance's destruction or the process's end.
std::unique_ptr<SingleInstance> acquire_single_instance(const char* name);

}  // namespace torvi::platform
