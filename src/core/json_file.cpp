#include "json_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using nlohmann::ordered_json;

namespace {

// The files hold a few members a few levels deep; anything far larger or deeper is not one of
// them, and must never reach the parser (deep nesting exhausts its stack).
constexpr qint64 MAX_FILE_BYTES = 8 * 1024 * 1024;
constexpr int MAX_DEPTH = 16;

bool nesting_within_bounds(const QByteArray& bytes) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_DEPTH) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<ordered_json> read_json_file(const QString& path) {
    // A pipe or device under the name would block the start or never end.
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FILE_BYTES) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(MAX_FILE_BYTES + 1);
    if (bytes.size() > MAX_FILE_BYTES || !nesting_within_bounds(bytes)) {
        return std::nullopt;
    }
    // The parser would skip a byte-order mark silently; the formats have none.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return std::nullopt;
    }
    ordered_json root = ordered_json::parse(bytes.cbegin(), bytes.cend(), nullptr,
                                            /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        return std::nullopt;
    }
    return root;
}

QByteArray json_file_text(const ordered_json& root) {
    // Strings never hold a raw line break (the writer escapes it), so this only touches layout.
    QByteArray text = QByteArray::fromStdString(
        root.dump(2, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace));
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    return text;
}

QString write_json_file(const QString& path, const ordered_json& root) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    const QByteArray text = json_file_text(root);
    if (file.write(text) != text.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return {};
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString qstring(const ordered_json& value) {
    return QString::fromStdString(value.get_ref<const std::string&>());
}

bool is_string_array(const ordered_json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& element : value) {
        if (!element.is_string()) {
            return false;
        }
    }
    return true;
}

QStringList to_string_list(const ordered_json& array) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(array.size()));
    for (const auto& element : array) {
        list.append(qstring(element));
    }
    return list;
}

ordered_json to_json_array(const QStringList& list) {
    ordered_json array = ordered_json::array();
    for (const QString& text : list) {
        array.push_back(utf8(text));
    }
    return array;
}
