#pragma once

// The journal's array lines — one or two for every file of a run — written and read with
// RapidJSON: a general JSON value per line cost microseconds, more than the rename it records.
// The header and the undo's notes are objects, one per run, and go through the general library.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string_view>

#include "fs/file_ops.h"
#include "platform/native_path.h"

namespace journal_detail {

// A path read back as a journal holds it: from its text, or (a name that is no UTF-8) from the
// base64 of its exact bytes. The header's reader and the lines' reader both take paths here.
NativePath path_of_text(std::string_view text);
NativePath path_of_bytes(std::string_view base64);

// Builds one line at a time: begin, the values in order, end.
class LineWriter {
  public:
    LineWriter& begin(const char* kind);
    LineWriter& number(qint64 value);
    LineWriter& text(const char* value);
    // The path's text; where the text does not give the path back (a name that is no UTF-8),
    // an object with its exact bytes as well.
    LineWriter& path(const NativePath& value);
    LineWriter& identity(const FileIdentity& value);
    // The finished line with its line break; valid until the next begin.
    std::string_view end();

  private:
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer;
};

// One parsed array line, its values checked as they are read.
class LineReader {
  public:
    // False for a line that is no JSON array beginning with a text.
    bool parse(const char* begin, const char* end);
    std::string_view kind() const;
    size_t size() const { return line().Size(); }
    std::optional<qint64> number(size_t at) const;
    std::string_view text(size_t at) const;  // empty where the value is no text
    NativePath path(size_t at) const;        // empty where the value names no path
    // The five numbers of an identity from the given position on.
    std::optional<FileIdentity> identity(size_t first) const;

  private:
    const rapidjson::Value& line() const { return document; }
    // Lines are short: their values live in the reader's own buffer, given back for each line.
    char pool[8192];
    rapidjson::MemoryPoolAllocator<> allocator{pool, sizeof pool};
    rapidjson::Document document{&allocator};
};

}  // namespace journal_detail
