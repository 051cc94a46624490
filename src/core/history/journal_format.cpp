// The journal's lines: kinds, paths and identities as JSON.
#include "history/journal_detail.h"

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
    switch (kind) {
        case RunKind::watch:
            return "watch";
        case RunKind::command_line:
            return "command_line";
        case RunKind::window:
            break;
    }
    return "window";
}

RunKind kind_of(const std::string& name) {
    if (name == "watch") {
        return RunKind::watch;
    }
    return name == "command_line" ? RunKind::command_line : RunKind::window;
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

// As path_value, reusing the value's string where it already is one.
void put_path(ordered_json& value, const NativePath& path) {
#ifndef Q_OS_WIN
    if (value.is_string() && exact_text(path)) {
        value.get_ref<std::string&>().assign(path);
        return;
    }
#endif
    value = path_value(path);
}

NativePath path_from(const ordered_json& value) {
    if (value.is_string()) {
#ifdef Q_OS_WIN
        return to_native(QString::fromStdString(value.get_ref<const std::string&>()));
#else
        return value.get<std::string>();  // the path's own bytes: written as text
#endif
    }
    if (value.is_object() && value.contains("bytes") && value["bytes"].is_string()) {
        const QByteArray bytes =
            QByteArray::fromBase64(QByteArray::fromStdString(value["bytes"].get<std::string>()));
        return NativePath(reinterpret_cast<const NativeChar*>(bytes.constData()),
                          static_cast<size_t>(bytes.size()) / sizeof(NativeChar));
    }
    return {};
}

void put_identity(ordered_json& line, const FileIdentity& identity) {
    line.push_back(identity.device);
    line.push_back(identity.inode);
    line.push_back(identity.size);
    line.push_back(identity.mtime_ns);
    line.push_back(identity.ctime_ns);
}

std::optional<FileIdentity> identity_at(const ordered_json& line, size_t first) {
    if (line.size() < first + 5) {
        return std::nullopt;
    }
    for (size_t i = first; i < first + 5; ++i) {
        if (!line[i].is_number_integer()) {
            return std::nullopt;
        }
    }
    return FileIdentity{line[first].get<quint64>(), line[first + 1].get<quint64>(),
                        line[first + 2].get<qint64>(), line[first + 3].get<qint64>(),
                        line[first + 4].get<qint64>()};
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
