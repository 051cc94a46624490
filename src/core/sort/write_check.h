#pragma once

#include "platform/native_path.h"

// Whether another process has a file open for writing at this moment (a download or a copy still
// under way). Linux asks for a read lease, which the kernel refuses while a writer holds the
// file; Windows opens it denying others write access, which fails while one writes.
enum class WriteState {
    free,     // nobody writes it
    held,     // another process has it open for writing
    unknown,  // it cannot be told: a file of another owner without CAP_LEASE, a file system
              // without leases, an open that fails
};

WriteState write_state(const NativePath& path);

#ifndef _WIN32
// The same asked on a descriptor opened for reading only (the one a copy reads from), so that
// a copy pays no open of its own for it.
WriteState write_state_of(int fd);
#endif
