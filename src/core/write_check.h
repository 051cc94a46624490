#pragma once

#include "native_path.h"

// Whether another process has the file open for writing at this moment (a download or a copy
// still under way). Linux asks for a read lease, which the kernel refuses while a writer holds
// the file; Windows opens it denying others write access, which fails while one writes. False
// when it cannot be told (a file of another owner on Linux, a file system without leases, a file
// gone): the caller's other checks still hold then.
bool held_for_writing(const NativePath& path);
