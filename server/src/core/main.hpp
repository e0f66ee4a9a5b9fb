#pragma once

namespace torvi::main {

// The main routine of torvi-server; returns the process exit code.
int main(int argc, char** argv);

}  // namespace torvi::main
