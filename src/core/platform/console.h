#pragma once

#include <QString>

#include <cstdio>

// Writes one diagnostic line, UTF-8 encoded, to standard output and flushes it at once.
void print_line(const QString& line);

// The same on standard error (the command line's errors).
void print_error(const QString& line);

// Writes text as it stands and flushes it: to a Windows console as UTF-16 (so that Chinese shows
// whatever its code page), anywhere else as UTF-8. False when it could not be written whole.
bool write_text(std::FILE* stream, const QString& text);

// Whether the stream (stdout or stderr) is a terminal or a Windows console.
bool is_terminal(std::FILE* stream);
