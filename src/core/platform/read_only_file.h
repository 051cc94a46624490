#pragma once

#include <QtGlobal>

#include <utility>

#include "model/native_path_type.h"

// A regular file opened for reading at any offset, without a text path in between (a name that
// is no valid UTF-8 opens too). Anything else (a folder, a pipe, a device) does not open, so
// that reading a scanned name can never block.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const NativePath& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool is_open() const;
    qint64 size() const { return file_size; }
    // The file itself (device and inode, or volume and file index): two paths with one identity
    // are one file, hard links included.
    std::pair<quint64, quint64> identity() const { return {volume, index}; }
    // Reads up to count bytes at offset: fewer at the end of the file, -1 after an error.
    qint64 read_at(qint64 offset, void* data, qint64 count) const;

  private:
#ifdef Q_OS_WIN
    void* handle;
#else
    int descriptor = -1;
#endif
    qint64 file_size = 0;
    quint64 volume = 0;
    quint64 index = 0;
};
