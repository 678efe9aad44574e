// tarvexctl: the I/O board from the command line.

#include "cli/Context.h"

int main(int argc, char** argv) {
    return ctl::RunCommandLine(argc, argv);
}
