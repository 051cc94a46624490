#pragma once

#include <QtGlobal>

#include <deque>
#include <functional>
#include <vector>

#include "platform/native_path.h"

// One listed entry below the scanned folder, with its status read while its folder was open.
struct ListedEntry {
    NativePath relative;  // path below the folder, native separators
    bool is_dir;          // a real folder (a link to a folder is not one here)
    bool followed_dir;    // a folder once links are followed
    bool ok;              // the status could be read
    int error;            // errno (POSIX) or the Win32 error when not ok
    qint64 size;
    qint64 mtime_ns;      // modification time, nanoseconds since 1970
    bool hidden = false;  // a name beginning with a dot (POSIX) or the hidden attribute (Windows)
    bool system = false;  // Windows: the system attribute; never set elsewhere
};

// A subfolder a deep listing could not read, and the system's code for why.
struct UnreadFolder {
    NativePath relative;
    int error;
};

// How many unread folders a listing names; the rest are counted only.
inline constexpr int UNREAD_FOLDERS_NAMED = 1000;

// How a listing went: error is the system's code when the folder itself could not be read.
struct ListingOutcome {
    int error = 0;
    int unreadable_folders = 0;        // subfolders that could not be read
    std::vector<UnreadFolder> unread;  // the first UNREAD_FOLDERS_NAMED of them

    void not_read(const NativePath& relative, int code);
};

// The entries of a listing, in the order listed. A deque: a reader that takes entries from the
// front gives their memory back as it goes, for the records it makes of them.
using Listing = std::deque<ListedEntry>;

// Whether a deep listing enters a folder, given below the listed folder.
using EnterFolder = std::function<bool(const NativePath& relative)>;

// Lists a folder's entries, or with deep every entry at every depth below it (the folders enter
// allows, all when it is empty; a folder not entered is still listed). Each folder is
// opened relative to its parent, so a tree deeper than the system's path length limit is listed
// whole. Links to folders are listed but never entered (nor are junctions on Windows), so a
// link cycle cannot make the listing endless; subfolders that cannot be opened are listed and
// passed over, counted and named with why. Hidden folders (".git", the hidden attribute) are
// listed, not entered.
ListingOutcome list_entries(const NativePath& directory, bool deep, Listing& out,
                            const EnterFolder& enter = {});

// The text of an error code of ListedEntry.
QString listing_error_text(int error);
