// vartelo-cli: the program's store from the command line. See --help.

#include <iostream>

#include "cli.h"
#include "platform.h"

int main(int argc, char** argv) {
    vartelo::cli::prepareConsole();
    vartelo::cli::Environment env;
    env.executable = vartelo::cli::executablePath();
    env.stderrIsTerminal = vartelo::cli::stderrIsTerminal();
    const int status = vartelo::cli::run(vartelo::cli::utf8Arguments(argc, argv), std::cout, std::cerr, env);
    std::cout.flush();
    // A full disk or a closed pipe must not pass for a complete listing.
    if (!std::cout) {
        std::cerr << "vartelo-cli: cannot write the output\n";
        return 1;
    }
    return status;
}
