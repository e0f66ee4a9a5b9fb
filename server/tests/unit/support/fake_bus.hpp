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
    FakeBusService(const std::filesystem::path& dir, std::string_view script, const std::vector<std::string>& args);
    ~FakeBusService();
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    // False when dbus-daemon or the service (python3-dbus, python3-gi) did not start.
    bool up() const { return up_; }
    // dbus-daemon or a Python module is not installed: the only reason to skip.
    bool missing() const { return missing_; }
    const std::string& why() const { return why_; }
    // Ends the service, leaving the bus.
    void stop_service();
    const std::string& address() const { return address_; }

private:
    std::string address_, why_;
    int bus_pid_ = 0;
    int service_pid_ = 0;
    bool up_ = false, missing_ = false;
};

// A command's standard output.
std::string run_out(const std::string& cmd);

}  // namespace torvi::test
