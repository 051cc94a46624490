#include "platform/native_path.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool is_separator(NativeChar c) {
#ifdef Q_OS_WIN
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
}

size_t last_separator(const NativePath& path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (is_separator(path[i - 1])) {
            return i - 1;
        }
    }
    return NativePath::npos;
}

bool has_parent_step(const NativePath& path) {
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(path[i])) {
            if (i - start == 2 && path[start] == NativeChar('.') &&
                path[start + 1] == NativeChar('.')) {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

}  // namespace

bool native_lies_below(const NativePath& path, const NativePath& folder) {
    if (folder.empty() || path.size() <= folder.size() || has_parent_step(path) ||
        path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return is_separator(folder.back()) || is_separator(path[folder.size()]);
}

NativePath path_key(const NativePath& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path).toCaseFolded().toStdWString();
#else
    return path;
#endif
}

NativePath absolute_native(const NativePath& path) {
#ifdef Q_OS_WIN
    return path;
#else
    if (path.empty() || path.front() == '/') {
        return path;
    }
    return native_join(QDir::currentPath().toStdString(), path);
#endif
}

#ifdef Q_OS_WIN

NativePath to_native(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    QString absolute =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (absolute.startsWith(QStringLiteral("\\\\?\\"))) {
        return absolute.toStdWString();
    }
    if (absolute.startsWith(QStringLiteral("\\\\"))) {
        return (QStringLiteral("\\\\?\\UNC\\") + absolute.mid(2)).toStdWString();
    }
    return (QStringLiteral("\\\\?\\") + absolute).toStdWString();
}

NativePath to_native_name(const QString& name) {
    return name.toStdWString();
}

QString from_native(const NativePath& path) {
    QString text = QString::fromStdWString(path);
    if (text.startsWith(QStringLiteral("\\\\?\\UNC\\"))) {
        return QStringLiteral("\\\\") + text.mid(8);
    }
    if (text.startsWith(QStringLiteral("\\\\?\\"))) {
        return text.mid(4);
    }
    return text;
}

#else

NativePath to_native(const QString& path) {
    return path.toStdString();
}

NativePath to_native_name(const QString& name) {
    return name.toStdString();
}

QString from_native(const NativePath& path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

#endif

NativePath native_join(const NativePath& folder, const NativePath& name) {
    if (folder.empty()) {
        return name;
    }
    NativePath joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined = folder;
    if (!is_separator(folder.back())) {
        joined.push_back(NATIVE_SEPARATOR);
    }
    joined += name;
    return joined;
}

NativePath native_file_name(const NativePath& path) {
    const size_t slash = last_separator(path);
    return slash == NativePath::npos ? path : path.substr(slash + 1);
}

NativePath native_parent(const NativePath& path) {
    const size_t slash = last_separator(path);
    return slash == NativePath::npos ? NativePath() : path.substr(0, slash == 0 ? 1 : slash);
}
