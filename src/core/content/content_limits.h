#pragma once

#include <QtGlobal>

// How much of a file's content the rules read, so that no file (a zip bomb, a crafted or huge
// document) can hold a scan up or exhaust its memory.
inline constexpr qsizetype MAX_TEXT_CHARS = 2 * 1024 * 1024;  // characters of text kept
inline constexpr int MAX_PAGES = 50;                          // pages, slides or sheets
inline constexpr qint64 MAX_MEMBER_BYTES = 16 * 1024 * 1024;  // a zip member unpacked
inline constexpr int MAX_MEMBERS = 2000;                      // members of a zip
inline constexpr int MAX_READ_MS = 2000;                      // a file's reading, all told
// A plain or XML file read whole: its text at most MAX_TEXT_CHARS in any encoding.
inline constexpr qint64 MAX_PLAIN_BYTES = 4 * MAX_TEXT_CHARS;
