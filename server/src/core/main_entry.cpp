#include "core/main.hpp"

int main(int argc, char** argv) {
    return torvi::main::main(argc, argv);
}
