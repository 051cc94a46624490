#include "progress_line.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

#include "core/platform/console.h"

ProgressLine::ProgressLine() {
    if (!is_terminal(stderr)) {
        return;
    }
    write = [](const QString& text) { write_text(stderr, text); };
    QElapsedTimer timer;
    timer.start();
    clock = [timer] { return timer.elapsed(); };
}

ProgressLine::ProgressLine(Write write, Clock clock)
    : write(std::move(write)), clock(std::move(clock)) {}

ProgressLine::~ProgressLine() {
    clear();
}

void ProgressLine::show(int current, int total) {
    if (!write) {
        return;
    }
    const qint64 now = clock();
    // The first and the last are always shown; between them, ten a second at most.
    if (shown_width > 0 && current < total && now - shown_at < INTERVAL_MS) {
        return;
    }
    const QString text = QStringLiteral("正在处理: %1/%2").arg(current).arg(total);
    // Chinese takes two columns each: the width to wipe is counted generously.
    const qsizetype width = text.size() * 2;
    write(QLatin1Char('\r') + text + QString(std::max<qsizetype>(shown_width - width, 0), ' '));
    shown_at = now;
    shown_width = width;
}

void ProgressLine::clear() {
    if (write && shown_width > 0) {
        write(QLatin1Char('\r') + QString(shown_width, QLatin1Char(' ')) + QLatin1Char('\r'));
        shown_width = 0;
    }
}
