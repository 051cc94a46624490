/*
 * Lists a folder by one of two routes: Qt's directory iterator on Windows, readdir elsewhere,
 * where names stay raw bytes from start to end. The readdir route gathers everything in one shared
 * vector: a folder's own entries go in first, then those of its real subfolders, so a folder
 * stands before its contents.
 */
#include "dir_listing.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <QDir>
#include <QDirIterator>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

QByteArray native_path(const QString& path) {
    return QFile::encodeName(path);
}

#ifdef Q_OS_WIN

std::vector<ListedEntry> list_entries(const QString& directory, bool deep) {
    std::vector<ListedEntry> entries;
    const QDir root(directory);
    QDirIterator it(directory,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    deep ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // isDir() is also true for a link to a folder, so isSymLink() has to rule that out.
        entries.push_back({root.relativeFilePath(info.filePath()).toStdString(),
                           info.isDir() && !info.isSymLink()});
    }
    return entries;
}

#else

namespace {

// The d_type of readdir where the file system gives it, lstat otherwise.
bool is_real_dir(const std::string& folder, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) {
        return entry->d_type == DT_DIR;
    }
    struct stat status {};
    const std::string full = folder + '/' + entry->d_name;
    // lstat looks at a link itself; if it fails, the entry is listed as no folder and not entered.
    return ::lstat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void list_folder(const std::string& root, const std::string& relative, bool deep,
                 std::vector<ListedEntry>& out) {
    // An empty relative path is the root itself; its entries get no prefix, while "a.txt" in "sub"
    // becomes "sub/a.txt".
    const std::string folder = relative.empty() ? root : root + '/' + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const size_t first = out.size();
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        std::string path = relative.empty() ? std::string(name) : relative + '/' + name;
        const bool dir_entry = is_real_dir(folder, entry);
        out.push_back({std::move(path), dir_entry});
    }
    ::closedir(dir);
    // Going deeper only after closedir keeps one directory handle open at a time, whatever the
    // depth.
    if (!deep) {
        return;
    }
    // Recursion appends behind last, so this loop visits only this folder's own entries and enters
    // none twice.
    const size_t last = out.size();
    for (size_t i = first; i < last; ++i) {
        if (out[i].is_dir) {
            const std::string sub = out[i].relative;  // out may grow and move its elements
            list_folder(root, sub, deep, out);
        }
    }
}

}  // namespace

std::vector<ListedEntry> list_entries(const QString& directory, bool deep) {
    std::vector<ListedEntry> entries;
    list_folder(native_path(directory).toStdString(), std::string(), deep, entries);
    return entries;
}

#endif
