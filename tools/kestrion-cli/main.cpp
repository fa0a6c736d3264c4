// kestrion-cli: reports from the command line (see CliCommands.h).
#include <clocale>
#include <string>
#include <vector>

#include "CliCommands.h"
#include "platform/Allocator.h"

int main(int argc, char** argv) {
    // Times and numbers follow the user's locale, as in the desktop program.
    std::setlocale(LC_ALL, "");
    kestrion::TuneAllocatorForLargeReports();
    std::vector<std::string> args(argv + 1, argv + argc);
    return kestrion::RunCli(args, stdout, stderr);
}
