#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include <nlohmann/json.hpp>

#include "model/result.h"

// The program's small JSON files (the rules, the watch list): read with bounds so that no file
// can stall or crash the start, written atomically.

// The document of a file, or why there is none: it is missing, not a regular file, too large or
// too deeply nested, starts with a byte-order mark (the formats have none) or is no valid JSON.
// Larger than max_bytes is too large: the rules are a few kilobytes, a watch list remembering
// 200,000 files in each of a few folders some megabytes.
inline constexpr qint64 SMALL_FILE_BYTES = 8 * 1024 * 1024;
inline constexpr qint64 WATCH_FILE_BYTES = 64 * 1024 * 1024;
Result<nlohmann::ordered_json> read_json_file(const QString& path,
                                              qint64 max_bytes = SMALL_FILE_BYTES);

// Ordered JSON, two-space indent, non-ASCII unescaped, platform line endings.
QByteArray json_file_text(const nlohmann::ordered_json& root);

// Replaces the file atomically; after a failure the old file is left as it was (also when the
// text is larger than max_bytes: it could never be read back).
Result<void> write_json_file(const QString& path, const nlohmann::ordered_json& root,
                             qint64 max_bytes = SMALL_FILE_BYTES);

std::string utf8(const QString& text);
// The text of a JSON string.
QString qstring(const nlohmann::ordered_json& value);
bool is_string_array(const nlohmann::ordered_json& value);
QStringList to_string_list(const nlohmann::ordered_json& array);
nlohmann::ordered_json to_json_array(const QStringList& list);
