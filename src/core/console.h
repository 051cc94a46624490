#pragma once

#include <QString>

// Writes one diagnostic line, UTF-8 encoded, to standard output and flushes it at once.
void print_line(const QString& line);
