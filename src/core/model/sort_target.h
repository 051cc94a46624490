#pragma once

#include <QString>

#include "model/native_path_type.h"

// The folder a run sorts into: its text as shown, and, where that text does not give it back
// exactly (a name that is no valid UTF-8), the path as the file system takes it.
struct SortTarget {
    QString text;
    NativePath native = {};  // empty: the text gives the path
};
