#pragma once

#include <stop_token>

// Ctrl+C (SIGINT, SIGTERM; Ctrl+C or Ctrl+Break in a Windows console) stops the command's work as
// the stop button does, while an object of this class lives. The handler only notes the signal;
// the work's progress callbacks pass it on (poll), as the signal's context allows nothing more.
class StopOnSignal {
  public:
    StopOnSignal();
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    // The stop the command's steps take.
    std::stop_token token() const { return source.get_token(); }
    // Asks the work to stop once a signal has come; called from its progress callbacks.
    void poll() {
        if (interrupted()) {
            source.request_stop();
        }
    }

    // Whether such a signal has come.
    static bool interrupted();

  private:
    std::stop_source source;
};
