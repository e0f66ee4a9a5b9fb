#include "support/fake_bus.hpp"

#include "support/temp_home.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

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
    if (nl == std::string::npos) {
        missing_ = !testx::on_path("dbus-daemon");
        why_ = missing_ ? "dbus-daemon (package dbus) is not installed" : "dbus-daemon is installed but did not start";
        return;
    }
    address_ = started.substr(0, nl);
    bus_pid_ = std::atoi(started.c_str() + nl + 1);
    const auto file = dir / "fake_service.py", ready = dir / "fake_service.ready";
    write_file(file, std::string(script));
    std::string cmd = "/usr/bin/python3 " + file.string() + " '" + address_ + "' " + ready.string();
    for (const auto& a : args) cmd += " '" + a + "'";
    service_pid_ = std::atoi(run_out(cmd + " >/dev/null 2>&1 & echo $!").c_str());
    const auto end = std::chrono::steady_clock::now() + testx::start_deadline;
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < end &&
           (service_pid_ <= 0 || ::kill(service_pid_, 0) == 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    up_ = std::filesystem::exists(ready);
    if (up_) return;
    for (const auto& [module, package] : {std::pair{"dbus", "python3-dbus"}, std::pair{"gi", "python3-gi"}}) {
        if (testx::importable(module)) continue;
        missing_ = true;
        why_ = std::string("python3 cannot import ") + module + " (package " + package + ")";
        return;
    }
    const bool exited = service_pid_ > 0 && ::kill(service_pid_, 0) != 0;
    why_ = exited ? "the fake D-Bus service exited before it owned its name"
                  : "the fake D-Bus service did not own its name within " +
                        std::to_string(testx::start_deadline.count()) + " s";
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
