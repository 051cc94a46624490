#pragma once

#include <QtGlobal>

#include <optional>
#include <string>
#include <unordered_map>

#include "fs/file_ops.h"
#include "platform/native_path.h"

// The identities of the files a group of a run is about to move, as the journal records them
// ahead of the moves. A status call per file would cost a third of the rename it precedes; one
// listing per folder gives the device and inode of every file in it. Size and modification time
// are the scanned ones. Where a file system's listing does not give the same inode numbers as
// its status calls, or a name is not in the listing, each file is asked on its own.
class SourceIdentities {
  public:
    std::optional<FileIdentity> of(const NativePath& path, qint64 size, qint64 mtime_ns);
    // Forgets the listings: the next group lists its folders afresh.
    void clear() { folders.clear(); }

  private:
    struct Listing {
        bool usable = false;
        quint64 device = 0;
        std::unordered_map<std::string, quint64> inodes;
    };
    const Listing& listing(const NativePath& folder);

    std::unordered_map<NativePath, Listing> folders;
};
