// vartelo-cli: the program's store from the command line. See --help.

#include <exception>
#include <iostream>

#include "cli.h"
#include "commands.h"
#include "platform.h"

int main(int argc, char** argv) {
    vartelo::cli::prepareConsole();
    vartelo::cli::Environment env;
    env.executable = vartelo::cli::executablePath();
    env.stderrIsTerminal = vartelo::cli::stderrIsTerminal();
    int status = vartelo::cli::kFailed;
    try {
        status = vartelo::cli::run(vartelo::cli::utf8Arguments(argc, argv), std::cout, std::cerr, env);
    } catch (const std::exception& e) {
        // Out of memory on a huge file and the like: a message, not an abort.
        // Every table write is one transaction, so nothing is left half done.
        std::cerr << "vartelo-cli: " << e.what() << '\n';
    }
    std::cout.flush();
    // A full disk or a closed pipe must not pass for a complete listing.
    if (!std::cout) {
        std::cerr << "vartelo-cli: cannot write the output\n";
        return 1;
    }
    return status;
}
