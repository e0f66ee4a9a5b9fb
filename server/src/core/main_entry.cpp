#include "core/main.hpp"
#include "platform/ending.hpp"

namespace {

// Called by the loader before every constructor, of the program's libraries
// too: an end signal that comes in the start's first milliseconds waits for
// main to catch it.
void hold_end_signals(int, char**, char**) { torvi::platform::hold_end_signals(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*preinit_hold)(int, char**, char**) = hold_end_signals;

}  // namespace

int main(int argc, char** argv) {
    return torvi::main::main(argc, argv);
}
