#pragma once

class FileClassifier;

// Ctrl+C (SIGINT, SIGTERM; Ctrl+C or Ctrl+Break in a Windows console) stops the engine's work as
// the stop button does, while an object of this class lives.
class StopOnSignal {
  public:
    explicit StopOnSignal(FileClassifier& engine);
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    // Whether such a signal has come.
    static bool interrupted();
};
