#include "child_process.h"

#ifdef _WIN32

#include <windows.h>

#include <QProcess>

bool finishes_in_child(const std::function<void()>& work, unsigned) {
    work();
    return true;
}

void kill_this_process() {
    ::TerminateProcess(::GetCurrentProcess(), 9);
    ::ExitProcess(9);
}

bool killed_in_child(const std::function<void()>&, const char* windows_test,
                     const ChildEnvironment& environment) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    QProcess child;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment) {
        variables.insert(name, value);
    }
    child.setProcessEnvironment(variables);
    child.start(QString::fromWCharArray(self),
                {QStringLiteral("--gtest_filter=") + QString::fromLatin1(windows_test)});
    return child.waitForFinished(120000) && child.exitCode() == 9;
}

#else

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

void kill_this_process() {
    ::raise(SIGKILL);
    ::_exit(9);
}

bool killed_in_child(const std::function<void()>& work, const char*, const ChildEnvironment&) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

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
