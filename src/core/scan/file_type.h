#pragma once

#include <QString>

#include <optional>

#include "model/condition_rule.h"
#include "model/native_path_type.h"

// What the content of a file says it is: its kind and the suffix its type prefers (lower case,
// with its dot; empty when the type has none). Unknown when nothing is recognised.
struct ContentType {
    FileKind kind = FileKind::unknown;
    QString suffix;
};

// The type a file's name gives, where one type is known for it.
std::optional<ContentType> type_by_name(const QString& name);

// The type of a file by its first 4 KiB: the common signatures, plain text, then the database's
// magic rules.
ContentType type_by_content(const NativePath& path, const QString& name);

// The kind of a file by its name alone.
FileKind kind_by_name(const QString& name);

// Loads the type database's table of suffixes now, on the calling thread (the window's, before
// any worker asks).
void load_type_table();
