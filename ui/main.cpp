// The program tarvex: the one application object and the framework's entry point.

#include "platform/ui/Application.h"
#include "ui/TarvexApp.h"

namespace {
CTarvexApp theApp;
} // namespace

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
