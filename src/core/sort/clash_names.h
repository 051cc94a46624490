#pragma once

#include "platform/native_path.h"

// The names a file takes when its own is taken at the target: the sorter tries them in turn, and
// an undo looks for a file under them when a power cut took the note of which one it got.

// name with "_n" before its extension (the extension as the category lookup sees it).
NativePath native_clash_name(const NativePath& name, int n);
