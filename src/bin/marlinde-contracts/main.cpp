// marlinde-contracts: build-time exports of the contracts between the desktop
// program's native side and its web UI.
#include <iostream>
#include <string>
#include <vector>

#include "command_line.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const int status = marlinde::contracts::run_contracts(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
