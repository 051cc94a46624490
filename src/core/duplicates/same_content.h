#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

#include "model/native_path_type.h"

class ReadOnlyFile;

// Reads files to tell whether their bytes are the same. Buffers are kept between calls, so that
// one reader serves a whole search.
class ContentReader {
  public:
    // A hash of the file's first length bytes; nothing when they cannot all be read.
    std::optional<quint64> hash(const ReadOnlyFile& file, qint64 length);
    // Whether both files hold the same first length bytes, compared byte by byte; false when
    // either cannot be read that far, or when should_stop says so between two blocks.
    bool same_bytes(const ReadOnlyFile& a, const ReadOnlyFile& b, qint64 length,
                    const std::function<bool()>& should_stop = {});

  private:
    std::vector<char> first;
    std::vector<char> second;
};

// Whether two paths hold two files of identical content: both regular files of the same size
// (not empty), not one file under two names, and equal byte by byte.
bool same_content(const NativePath& a, const NativePath& b,
                  const std::function<bool()>& should_stop = {});
