// What a test needs from the machine. A test skips only when that is not
// installed; anything installed that did not come up within its deadline is
// the test's failure, or a slow machine would hide real faults as skips.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

namespace torvi::testx {

// How long a helper process may take to come up on a loaded machine; each
// wait also ends as soon as the process exits.
inline constexpr std::chrono::seconds start_deadline{60};

// True when `program` is on PATH.
inline bool on_path(const std::string& program) {
    return std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

// True when python3 can import `module`.
inline bool importable(const std::string& module) {
    return std::system(("/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0;
}

template <class T>
bool started(const T& t) {
    if constexpr (requires { t.up(); })
        return t.up();
    else
        return t.ok();
}

}  // namespace torvi::testx

// Skips when `thing` (with up() or ok(), missing() and why()) is not
// installed, fails with its reason when it is but did not start.
#define TORVI_NEED(thing) \
    do { \
        if (!::torvi::testx::started(thing)) { \
            if ((thing).missing()) GTEST_SKIP() << (thing).why(); \
            FAIL() << (thing).why(); \
        } \
    } while (false)
