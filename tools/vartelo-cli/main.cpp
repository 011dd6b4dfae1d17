// vartelo-cli: the program's store from the command line. See --help.

#include <QCoreApplication>
#include <exception>
#include <iostream>

#include "cli.h"
#include "commands.h"
#include "platform.h"
#include "ui/keychain_secret_store.h"

namespace {
// The credential store's library speaks through Qt's log; the tool reports
// what matters itself, on standard error, in its own words.
void quietQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

int main(int argc, char** argv) {
    vartelo::cli::prepareConsole();
    vartelo::cli::Environment env;
    env.executable = vartelo::cli::executablePath();
    env.stderrIsTerminal = vartelo::cli::stderrIsTerminal();
    // The stock key lives in the credential store, whose jobs finish in Qt's
    // event loop: Qt Core alone, with only the program name.
    qInstallMessageHandler(quietQtMessages);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QCoreApplication qt(qtArgc, qtArgv);
    vartelo::KeychainSecretStore secrets;
    env.secrets = &secrets;
    env.in = &std::cin;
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
