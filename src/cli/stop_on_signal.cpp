#include "stop_on_signal.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Only a lock-free atomic is touched from the handler.
std::atomic<bool> signalled = false;

void stop_work() {
    signalled = true;
}

#ifdef _WIN32
BOOL WINAPI on_console_stop(DWORD kind) {
    if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT) {
        stop_work();
        return TRUE;
    }
    return FALSE;
}
#else
extern "C" void on_stop_signal(int) {
    stop_work();
}
#endif

}  // namespace

StopOnSignal::StopOnSignal() {
#ifdef _WIN32
    ::SetConsoleCtrlHandler(on_console_stop, TRUE);
#else
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
#endif
}

StopOnSignal::~StopOnSignal() = default;

bool StopOnSignal::interrupted() {
    return signalled;
}
