/*
 * Turns Ctrl+C and termination signals into a stop request on the engine registered by the living
 * StopOnSignal object, by way of two process-wide atomics.
 */
#include "stop_on_signal.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/file_classifier.h"

namespace {

// Only lock-free atomics are touched from the handler.
std::atomic<FileClassifier*> stoppable = nullptr;
// Not reset in this code, so interrupted() stays true after the object is gone.
std::atomic<bool> signalled = false;

void stop_work() {
    signalled = true;
    if (FileClassifier* engine = stoppable.load()) {
        engine->request_stop();
    }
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

StopOnSignal::StopOnSignal(FileClassifier& engine) {
    // Set before the handlers are installed, so that the first signal already finds the engine.
    stoppable = &engine;
#ifdef _WIN32
    ::SetConsoleCtrlHandler(on_console_stop, TRUE);
#else
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
#endif
}

StopOnSignal::~StopOnSignal() {
    stoppable = nullptr;
}

bool StopOnSignal::interrupted() {
    return signalled;
}
