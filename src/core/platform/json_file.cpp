#include "platform/json_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using nlohmann::ordered_json;

namespace {

// The files hold a few members a few levels deep; anything deeper is not one of them, and must
// never reach the parser (deep nesting exhausts its stack).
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

Result<ordered_json> read_json_file(const QString& path, qint64 max_bytes) {
    const auto refuse = [](const QString& reason) -> Result<ordered_json> {
        return Failure{FailureCode::unreadable, reason};
    };
    // A pipe or device under the name would block the start or never end.
    const QFileInfo info(path);
    if (!info.exists()) {
        return refuse(QStringLiteral("文件不存在"));
    }
    if (!info.isFile()) {
        return refuse(QStringLiteral("不是普通文件"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return refuse(file.errorString());
    }
    if (file.size() > max_bytes) {
        return refuse(QStringLiteral("文件过大"));
    }
    const QByteArray bytes = file.read(max_bytes + 1);
    if (bytes.size() > max_bytes) {
        return refuse(QStringLiteral("文件过大"));
    }
    if (!nesting_within_bounds(bytes)) {
        return refuse(QStringLiteral("嵌套层数过多"));
    }
    // The parser would skip a byte-order mark silently; the formats have none.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return refuse(QStringLiteral("文件以字节顺序标记开头"));
    }
    ordered_json root = ordered_json::parse(bytes.cbegin(), bytes.cend(), nullptr,
                                            /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        return refuse(QStringLiteral("不是有效的 JSON"));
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

Result<void> write_json_file(const QString& path, const ordered_json& root, qint64 max_bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Failure{FailureCode::not_written, file.errorString()};
    }
    const QByteArray text = json_file_text(root);
    if (text.size() > max_bytes) {
        // It could never be read back: the file that stands stays.
        file.cancelWriting();
        return Failure{FailureCode::not_written, QStringLiteral("文件过大")};
    }
    if (file.write(text) != text.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return Failure{FailureCode::not_written, error};
    }
    if (!file.commit()) {
        return Failure{FailureCode::not_written, file.errorString()};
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
