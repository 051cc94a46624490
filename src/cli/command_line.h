#pragma once

#include <QStringList>

// clang-format off
// The program without a window, for scripts and servers:
//   ordvale sort FOLDER [--deep [--keep-folders]] [--move | --copy] [--target DIR]
//                [--duplicates keep|skip|folder] [--rules FILE] [--dry-run] [--json]
//   ordvale undo [--id N [--with-later]] [--dry-run] [--json]
//   ordvale history [--json]
//   ordvale rules [--rules FILE] [--json]
//   ordvale --help | --version
// clang-format on

// Whether the program's arguments ask for a command rather than the window: argv[1] names one,
// or is a word that is no option.
bool is_command_line(int argc, char** argv);

// Runs the command the arguments give (the program's name first); returns the exit status:
// 0 every file placed or nothing to do, 1 some failed, 2 a usage error, 130 stopped by a signal.
int run_command_line(const QStringList& arguments);

// The whole program for a command: a QCoreApplication (no window system) and the command.
int command_line_main(int argc, char** argv);
