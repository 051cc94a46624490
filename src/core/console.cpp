/*
 * Joins line and newline before writing, so one fwrite carries both.
 */
#include "console.h"

#include <cstdio>

void print_line(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
