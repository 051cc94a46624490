// ordvale-cli.exe: the commands in a Windows console program, which (unlike the windowed
// ordvale.exe) writes to the console that started it and returns its exit status there.
#include "cli/command_line.h"
#include "core/platform/regex_jit.h"

int main(int argc, char** argv) {
    match_expressions_without_jit();
    return command_line_main(argc, argv);
}
