#pragma once

#include <QString>

#include <string>

#include "model/native_path_type.h"

// The path of a shown or typed text. On Windows relative paths are made absolute and the
// result carries the long-path prefix, so no 260-character limit applies.
NativePath to_native(const QString& path);

// The path made absolute against the working directory (on Windows to_native already is).
NativePath absolute_native(const NativePath& path);

// Whether path names something inside folder (not the folder itself), with no ".." step.
bool native_lies_below(const NativePath& path, const NativePath& folder);

// A path as runs compare it: on Windows in one letter case, since one folder in any case is one
// folder there (a later run naming c:\USERS\…\downloads still moved the files an earlier run
// put into C:\Users\…\Downloads); elsewhere the path as it is.
NativePath path_key(const NativePath& path);

// One name (no folder part) as the file system takes it.
NativePath to_native_name(const QString& name);

// The text shown for a native path or name; bytes that are no UTF-8 become U+FFFD.
QString from_native(const NativePath& path);

// folder + separator + name, without doubling a separator the folder already ends with.
NativePath native_join(const NativePath& folder, const NativePath& name);

// The last component of a native path.
NativePath native_file_name(const NativePath& path);

// The folder part of a native path (empty when there is none).
NativePath native_parent(const NativePath& path);
