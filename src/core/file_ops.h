#pragma once

#include <QString>

// Moving and copying that never replace an existing file.
enum class PlaceStatus {
    done,           // the file is at the target
    target_exists,  // something already stands at the target; nothing was changed
    failed,         // nothing was changed; see the error text
};

struct PlaceOutcome {
    PlaceStatus status;
    QString error;
};

// Copies content, permission bits and access and modification times. A failed copy leaves no
// partial file at the target.
PlaceOutcome copy_file_no_replace(const QString& source, const QString& target);

// Renames where the file system allows; otherwise copies as above and removes the source only
// once the copy is complete.
PlaceOutcome move_file_no_replace(const QString& source, const QString& target);

// True when anything (a dangling link included) stands at the path.
bool path_taken(const QString& path);

// Creates the folder with every missing parent. Returns the error's text, empty on success.
QString ensure_directory(const QString& path);
