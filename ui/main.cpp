// The program tarvex: the command line, then the one application object and the framework's
// entry point.

#include "platform/ui/Application.h"
#include "ui/CommandLine.h"
#include "ui/TarvexApp.h"

#include <iostream>

namespace {
CTarvexApp theApp;
} // namespace

int main(int argc, char** argv) {
    const CommandLineResult commandLine = ParseCommandLine(argc, argv, std::cout, std::cerr);
    if (commandLine.exitCode) {
        return *commandLine.exitCode;
    }
    theApp.SetStartOptions(commandLine.options);
    // Every argument has been understood above; the window system gets the program name only.
    int qtArgc = 1;
    return AfxWinMain(qtArgc, argv);
}
