// A notification service on a private session bus that writes one line per
// call it gets and emits the signals a test asks for.
#pragma once

#include "support/fake_bus.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace torvi::test {

class FakeNotifications {
public:
    // `capabilities` is what GetCapabilities answers, comma-separated;
    // `server` the name GetServerInformation gives. With `start` false only
    // the bus is up until start().
    FakeNotifications(const std::filesystem::path& dir, const std::string& capabilities, bool start = true,
                      const std::string& server = "fake");
    ~FakeNotifications();
    FakeNotifications(const FakeNotifications&) = delete;
    FakeNotifications& operator=(const FakeNotifications&) = delete;

    bool up() const { return bus_.up(); }
    // The service (again), a new process whose ids count from 1; true once it
    // owns its name.
    bool start(const std::string& capabilities) { return bus_.start_service({record_.string(), capabilities, server_}); }
    // The service ends and leaves the name; gone when this returns.
    void stop() { bus_.stop_service(); }
    bool missing() const { return bus_.missing(); }
    const std::string& why() const { return bus_.why(); }

    // The calls so far, once at least `n` are there (or after a few seconds).
    // Notify lines read "Notify|app|replaces|icon|summary|body|actions|hints|timeout"
    // with the actions joined by "," and the hints as sorted "key=value;" pairs;
    // a line feed shows as "\n". CloseNotification lines read "Close|id".
    std::vector<std::string> calls(std::size_t n) const;
    // Emits ActionInvoked or NotificationReplied for a notification id.
    void send_signal(const std::string& signal, std::uint32_t id, const std::string& arg) const;

private:
    std::filesystem::path record_;
    std::string server_;
    FakeBusService bus_;
    std::string old_address_;
    bool had_address_ = false;
};

}  // namespace torvi::test
