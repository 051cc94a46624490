#pragma once

#include <QStringList>

// The program without a window, for scripts and servers:
//   ordvale sort FOLDER [--deep] [--move | --copy] [--target DIR] [--rules FILE] [--dry-run]
//   [--json] ordvale undo [--dry-run] [--json] ordvale history [--json] ordvale rules [--rules
//   FILE] [--json] ordvale --help | --version

// Whether the program's arguments ask for a command rather than the window (argv[1] names one).
bool is_command_line(int argc, char** argv);

// Runs the command the arguments give (the program's name first); returns the exit status:
// 0 every file placed or nothing to do, 1 some failed, 2 a usage error.
int run_command_line(const QStringList& arguments);
