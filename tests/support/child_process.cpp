#include "child_process.h"

#ifdef _WIN32

bool finishes_in_child(const std::function<void()>& work, unsigned) {
    work();
    return true;
}

#else

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

bool finishes_in_child(const std::function<void()>& work, unsigned seconds) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        work();
        std::fflush(nullptr);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif
