#pragma once

#include <QtGlobal>

#include <string>

// A path as the file system takes it: bytes on POSIX systems (a name need not be valid UTF-8),
// UTF-16 on Windows. Shown text is made from it, never the other way round.
#ifdef Q_OS_WIN
using NativePath = std::wstring;
using NativeChar = wchar_t;
inline constexpr NativeChar NATIVE_SEPARATOR = L'\\';
#else
using NativePath = std::string;
using NativeChar = char;
inline constexpr NativeChar NATIVE_SEPARATOR = '/';
#endif
