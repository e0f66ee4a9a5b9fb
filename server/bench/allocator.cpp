// The server sets its allocator up first thing in main; the benchmarks run
// its code with the same setting.
#include "platform/process.hpp"

namespace {
const bool allocator_set = (torvi::platform::keep_freed_memory(), true);
}
