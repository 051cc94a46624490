#pragma once

// What the journal's writer, reader and undo session share; for them alone.
#include <QFile>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "history/journal.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace journal_detail {

using nlohmann::ordered_json;

// The run's kind as the journal's header names it, and back.
const char* kind_name(RunKind kind);
RunKind kind_of(const std::string& name);
// An entry's operation as its line names it, and back (nothing for a word of no operation).
const char* operation_key(FileOperation operation);
std::optional<FileOperation> operation_of(std::string_view key);
// An undo's reason as its note names it, and back.
const char* undo_left_key(UndoLeft why);
UndoLeft undo_left_of(std::string_view key);

// ---- Locks (journal_locks.cpp)
// One byte each, far beyond any data, so that no read or mapping of the journal meets them: a run
// holds the first for its whole life, an undo the second.
enum class LockRegion : qint64 { run = 0, undo = 1 };

bool take_lock(const QFile& file, LockRegion region, bool exclusive, bool wait = false);
// Whether another open file (of this process or another) holds the region.
bool held_by_other(const QFile& file, LockRegion region);
#ifdef Q_OS_WIN
HANDLE os_handle(const QFile& file);
#endif

// ---- The header's paths as JSON (journal_format.cpp); the lines of files: journal_lines.h
// A path's text; where the text does not give the path back (a name that is no UTF-8), an
// object with its exact bytes as well.
ordered_json path_value(const NativePath& path);
NativePath path_from(const ordered_json& value);
std::string line_of(const ordered_json& entry);
qint64 process_id();

}  // namespace journal_detail
