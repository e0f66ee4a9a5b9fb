// For the tests that run against the X server their main starts.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <string>

namespace torvi::test {

// Why there is no X server to test against; empty when there is one.
extern std::string x11_unavailable;

// Runs the GUI thread's events until `done` holds or ten seconds are up.
template <class F>
bool spin_until(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace torvi::test
