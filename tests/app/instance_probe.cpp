// A second start of the program on the data directory given as its argument,
// with the message boxes written to the standard output instead of shown.

#include <cstdio>
#include <filesystem>

#include "app/guarded_application.h"
#include "app/program.h"
#include "ui/prompts.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int qtArgc = 1;
    vartelo::GuardedApplication app(qtArgc, argv);
    vartelo::ScriptedPrompts prompts;
    const int code = vartelo::runProgram(std::filesystem::path(argv[1]), &prompts);
    for (const auto& shown : prompts.shown) {
        std::printf("%s|%s\n", shown.title.toUtf8().constData(), shown.text.toUtf8().constData());
    }
    return code;
}
