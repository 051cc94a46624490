#include "sort/source_identities.h"

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#endif

std::optional<FileIdentity> SourceIdentities::of(const NativePath& path, qint64 size,
                                                 qint64 mtime_ns) {
#ifndef Q_OS_WIN
    const Listing& folder = listing(native_parent(path));
    if (folder.usable && mtime_ns >= 0) {
        const auto found = folder.inodes.find(native_file_name(path));
        if (found != folder.inodes.end()) {
            return FileIdentity{folder.device, found->second, size, mtime_ns, 0};
        }
    }
#else
    Q_UNUSED(size);
    Q_UNUSED(mtime_ns);
#endif
    return file_identity(path);
}

#ifndef Q_OS_WIN

const SourceIdentities::Listing& SourceIdentities::listing(const NativePath& folder) {
    const auto known = folders.find(folder);
    if (known != folders.end()) {
        return known->second;
    }
    Listing& listed = folders[folder];
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return listed;
    }
    struct stat status {};
    bool checked = false;
    listed.usable = ::fstat(::dirfd(dir), &status) == 0;
    listed.device = static_cast<quint64>(status.st_dev);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR || entry->d_ino == 0) {
            continue;
        }
        // One file tells whether the listing's numbers are the status calls' (overlay file
        // systems may differ).
        if (!checked) {
            checked = true;
            struct stat own {};
            listed.usable =
                listed.usable &&
                ::fstatat(::dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                own.st_ino == entry->d_ino && own.st_dev == status.st_dev;
        }
        listed.inodes.emplace(entry->d_name, static_cast<quint64>(entry->d_ino));
    }
    ::closedir(dir);
    return listed;
}

#else

const SourceIdentities::Listing& SourceIdentities::listing(const NativePath& folder) {
    return folders[folder];
}

#endif
