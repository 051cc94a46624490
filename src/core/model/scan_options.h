#pragma once

#include <QString>

#include <functional>

// How a folder is scanned, and how its files find their destinations.
struct ScanOptions {
    bool deep = false;          // the whole tree, not only the folder's own files
    bool keep_folders = false;  // a deep scan keeps each file's folders below its destination
    // The folder the run to come sorts into (empty: the scanned folder): a deep scan never
    // enters it.
    QString target = {};
};

// Told once, before files whose extension no rule lists are recognised by their content, how
// many there are.
using RecogniseNotice = std::function<void(int count)>;
