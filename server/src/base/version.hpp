// The program's version, set by the build.
#pragma once

namespace torvi::version {

inline constexpr const char* program = TORVI_VERSION;

}  // namespace torvi::version
