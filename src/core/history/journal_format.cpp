// The journal's header and the undo's notes: kinds and paths as JSON objects.
#include "history/journal_detail.h"
#include "history/journal_lines.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace journal_detail {

// The run's kind as the journal's header names it.
const char* kind_name(RunKind kind) {
    return word_of(RUN_KINDS, kind).key;
}

RunKind kind_of(const std::string& name) {
    // A journal of another or no kind counts as the window's.
    return value_of_key(RUN_KINDS, QString::fromStdString(name)).value_or(RunKind::window);
}

// In FileOperation's order.
constexpr std::string_view OPERATION_KEYS[] = {"move", "rename", "copy", "trash"};

const char* operation_key(FileOperation operation) {
    return OPERATION_KEYS[static_cast<size_t>(operation)].data();
}

std::optional<FileOperation> operation_of(std::string_view key) {
    for (size_t i = 0; i < std::size(OPERATION_KEYS); ++i) {
        if (OPERATION_KEYS[i] == key) {
            return static_cast<FileOperation>(i);
        }
    }
    return std::nullopt;
}

#ifndef Q_OS_WIN
bool exact_text(const NativePath& path) {
    return QByteArrayView(path.data(), static_cast<qsizetype>(path.size())).isValidUtf8();
}
#endif

// A path's text; where the text does not give the path back (a name that is no UTF-8), an
// object with its exact bytes as well.
ordered_json path_value(const NativePath& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path).toStdString();
#else
    if (exact_text(path)) {
        return path;
    }
    return {
        {"text", from_native(path).toStdString()},
        {"bytes",
         QByteArray(path.data(), static_cast<qsizetype>(path.size())).toBase64().toStdString()}};
#endif
}

NativePath path_from(const ordered_json& value) {
    if (value.is_string()) {
        return path_of_text(value.get_ref<const std::string&>());
    }
    if (value.is_object() && value.contains("bytes") && value["bytes"].is_string()) {
        return path_of_bytes(value["bytes"].get_ref<const std::string&>());
    }
    return {};
}

std::string line_of(const ordered_json& entry) {
    std::string line = entry.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    line.push_back('\n');
    return line;
}

qint64 process_id() {
    return QCoreApplication::applicationPid();
}

}  // namespace journal_detail
