// For the tests that run against the X server their main starts.
#pragma once

#include "support/qt_spin.hpp"

#include <string>

namespace torvi::test {

// Why there is no X server to test against; empty when there is one.
extern std::string x11_unavailable;

}  // namespace torvi::test
