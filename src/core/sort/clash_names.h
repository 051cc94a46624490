#pragma once

#include "model/clash_style.h"
#include "platform/native_path.h"

// The names a file takes when its own is taken at the target: the sorter tries them in turn, and
// an undo looks for a file under them when a power cut took the note of which one it got.

// The n-th name (from 1) the style gives a file named name. Number suffixes put "_n" before the
// extension (the extension as the category lookup sees it). The name's text before the number
// is cut where the whole, with room left for reserve more after it (a sidecar named after the
// whole name), would be longer than the system allows a name.
NativePath native_clash_name(const NativePath& name, int n, ClashStyle style, size_t reserve = 0);

// The name itself, its text before the extension cut the same way to leave room for reserve.
NativePath native_name_within(const NativePath& name, size_t reserve);
