#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

// Runs work in a child process that is killed after seconds; true when it finished normally
// (exit code 0). Where processes cannot be forked (Windows) the work runs in this process.
bool finishes_in_child(const std::function<void()>& work, unsigned seconds);

// Ends this process at once, as a power cut or the task manager would (exit code 9 on Windows).
[[noreturn]] void kill_this_process();

// Runs work in a child process that kills itself at some point (a child that returns exits
// normally); true when it was killed. Where processes cannot be forked (Windows) the child is
// this test program again, running only windows_test (which does the work from the environment
// given).
using ChildEnvironment = std::vector<std::pair<QString, QString>>;
bool killed_in_child(const std::function<void()>& work, const char* windows_test = nullptr,
                     const ChildEnvironment& environment = {});
