// A private D-Bus daemon with one fake service written in Python. The script
// gets the bus address, a ready file and the extra arguments; it writes the
// ready file once its name is owned.
#pragma once

#include "need.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::test {

class FakeBusService {
public:
    // With `start` false only the bus is up, and up() says so: start_service
    // starts the service later.
    FakeBusService(const std::filesystem::path& dir, std::string_view script, const std::vector<std::string>& args,
                   bool start = true);
    ~FakeBusService();
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    // False when dbus-daemon or the service (python3-dbus, python3-gi) did not start.
    bool up() const { return up_; }
    // dbus-daemon or a Python module is not installed: the only reason to skip.
    bool missing() const { return missing_; }
    const std::string& why() const { return why_; }
    // Starts the service (again) with these arguments; true once it owns its
    // name. up(), missing() and why() then speak of it.
    bool start_service(const std::vector<std::string>& args);
    // Ends the service, leaving the bus; it is gone when this returns.
    void stop_service();
    const std::string& address() const { return address_; }

private:
    std::string address_, why_;
    std::filesystem::path file_, ready_;
    int bus_pid_ = 0;
    int service_pid_ = 0;
    bool up_ = false, missing_ = false;
};

// A command's standard output.
std::string run_out(const std::string& cmd);

}  // namespace torvi::test
