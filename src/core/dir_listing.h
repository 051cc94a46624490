#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

// One listed entry below the scanned folder.
struct ListedEntry {
    std::string relative;  // path below the folder, '/'-separated, in the file system's encoding
    bool is_dir;           // a real folder (a link to a folder is not one here)
};

// Lists a folder's entries, or with deep every entry at every depth below it. Links to folders
// are listed but never entered, so a link cycle cannot make the listing endless; subfolders that
// cannot be opened are listed and passed over.
std::vector<ListedEntry> list_entries(const QString& directory, bool deep);

// The folder's path in the file system's encoding.
QByteArray native_path(const QString& path);
