#include <QCoreApplication>
#include <filesystem>

#include "app/guarded_application.h"
#include "app/program.h"

int main(int argc, char** argv) {
    // The program takes no arguments: Qt sees only the program name.
    (void)argc;
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    // The embedded browsers share the windows' graphics context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    vartelo::GuardedApplication app(qtArgc, qtArgv);
    const auto exeDir = QCoreApplication::applicationDirPath().toStdU16String();
    return vartelo::runProgram(std::filesystem::path(exeDir) / "data");
}
