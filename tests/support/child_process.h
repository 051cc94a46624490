#pragma once

#include <functional>

// Runs work in a child process that is killed after seconds; true when it finished normally
// (exit code 0). Where processes cannot be forked (Windows) the work runs in this process.
bool finishes_in_child(const std::function<void()>& work, unsigned seconds);
