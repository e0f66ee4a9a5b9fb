// The window's fields at the longest values the program really gives them.
#pragma once

#include "ui/commands.hpp"

namespace torvi::test {

// The paired state with every field at the longest value the program gives
// it: real folders, device and phone names, and of each status the longest
// translation in the language in force.
void make_longest(ui::UiSnapshot& s);

}  // namespace torvi::test
