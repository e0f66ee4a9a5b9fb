// Runs the GUI thread's events while a test waits for something.
#pragma once

#include <QCoreApplication>

#include <chrono>

namespace torvi::test {

// Until `done` holds or `limit` is up; false on time-out. The limit only
// bounds a failure: a loaded machine may take long to get there.
template <class F>
bool spin_until(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace torvi::test
