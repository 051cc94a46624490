// ordvale-cli.exe: the commands in a Windows console program, which (unlike the windowed
// ordvale.exe) writes to the console that started it and returns its exit status there.
#include "cli/command_line.h"

int main(int argc, char** argv) {
    return command_line_main(argc, argv);
}
