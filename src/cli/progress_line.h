#pragma once

#include <QString>

#include <functional>

// "正在处理: {current}/{total}" on a terminal, rewritten in place at most ten times a second and
// taken away before the results are printed. Nothing where standard error is no terminal.
class ProgressLine {
  public:
    using Write = std::function<void(const QString&)>;
    using Clock = std::function<qint64()>;  // milliseconds

    // On standard error when it is a terminal.
    ProgressLine();
    // For tests: where the text goes and what time it is.
    ProgressLine(Write write, Clock clock);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(int current, int total);
    void clear();

  private:
    static constexpr qint64 INTERVAL_MS = 100;

    Write write;
    Clock clock;
    qint64 shown_at = 0;
    qsizetype shown_width = 0;
};
