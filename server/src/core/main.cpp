#include "core/main.hpp"

namespace torvi::main {

int main(int, char**) {
    return 0;
}

}  // namespace torvi::main
