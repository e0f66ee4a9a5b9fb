#include "support/fake_bus.hpp"

#include "support/temp_home.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace torvi::test {

std::string run_out(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

FakeBusService::FakeBusService(const std::filesystem::path& dir, std::string_view script,
                               const std::vector<std::string>& args) {
    const std::string started = run_out("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    const auto nl = started.find('\n');
    if (nl == std::string::npos) return;
    address_ = started.substr(0, nl);
    bus_pid_ = std::atoi(started.c_str() + nl + 1);
    const auto file = dir / "fake_service.py", ready = dir / "fake_service.ready";
    write_file(file, std::string(script));
    std::string cmd = "/usr/bin/python3 " + file.string() + " '" + address_ + "' " + ready.string();
    for (const auto& a : args) cmd += " '" + a + "'";
    service_pid_ = std::atoi(run_out(cmd + " >/dev/null 2>&1 & echo $!").c_str());
    for (int i = 0; i < 400 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    up_ = std::filesystem::exists(ready);
}

void FakeBusService::stop_service() {
    if (service_pid_ > 0) ::kill(service_pid_, SIGTERM);
    service_pid_ = 0;
}

FakeBusService::~FakeBusService() {
    stop_service();
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
}

}  // namespace torvi::test
