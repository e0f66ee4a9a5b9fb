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
                               const std::vector<std::string>& args, bool start)
    : file_(dir / "fake_service.py"), ready_(dir / "fake_service.ready") {
    const std::string started = run_out("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    const auto nl = started.find('\n');
    if (nl == std::string::npos) {
        missing_ = !testx::on_path("dbus-daemon");
        why_ = missing_ ? "dbus-daemon (package dbus) is not installed" : "dbus-daemon is installed but did not start";
        return;
    }
    address_ = started.substr(0, nl);
    bus_pid_ = std::atoi(started.c_str() + nl + 1);
    write_file(file_, std::string(script));
    up_ = start ? start_service(args) : true;
}

bool FakeBusService::start_service(const std::vector<std::string>& args) {
    std::error_code ec;
    std::filesystem::remove(ready_, ec);
    std::string cmd = "/usr/bin/python3 " + file_.string() + " '" + address_ + "' " + ready_.string();
    for (const auto& a : args) cmd += " '" + a + "'";
    service_pid_ = std::atoi(run_out(cmd + " >/dev/null 2>&1 & echo $!").c_str());
    const auto end = std::chrono::steady_clock::now() + testx::start_deadline;
    while (!std::filesystem::exists(ready_) && std::chrono::steady_clock::now() < end &&
           (service_pid_ <= 0 || ::kill(service_pid_, 0) == 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    up_ = std::filesystem::exists(ready_);
    if (up_) return true;
    for (const auto& [module, package] : {std::pair{"dbus", "python3-dbus"}, std::pair{"gi", "python3-gi"}}) {
        if (testx::importable(module)) continue;
        missing_ = true;
        why_ = std::string("python3 cannot import ") + module + " (package " + package + ")";
        return false;
    }
    const bool exited = service_pid_ > 0 && ::kill(service_pid_, 0) != 0;
    why_ = exited ? "the fake D-Bus service exited before it owned its name"
                  : "the fake D-Bus service did not own its name within " +
                        std::to_string(testx::start_deadline.count()) + " s";
    return false;
}

namespace {

// Ended, or ended and not yet reaped by whoever adopted it.
bool gone(int pid) {
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

}  // namespace

void FakeBusService::stop_service() {
    if (service_pid_ <= 0) return;
    ::kill(service_pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + testx::start_deadline;
    while (!gone(service_pid_) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    service_pid_ = 0;
}

FakeBusService::~FakeBusService() {
    stop_service();
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
}

}  // namespace torvi::test
