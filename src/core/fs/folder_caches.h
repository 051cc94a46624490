#pragma once

#include <QLatin1String>
#include <QString>

// Whether a name is a cache the system keeps in a folder of its own accord (Thumbs.db,
// .DS_Store): a folder holding nothing else counts as empty, and the cache goes with it.
inline bool is_folder_cache(const QString& name) {
    return name.compare(QLatin1String("Thumbs.db"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0;
}
