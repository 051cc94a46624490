#include "platform/given_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifndef Q_OS_WIN
#include <climits>
#include <cstdlib>
#endif

QString given_path(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
#ifndef Q_OS_WIN
    // Joined by hand: QFileInfo takes ".." by the text.
    const QString absolute =
        QDir::isAbsolutePath(text) ? text : QDir::currentPath() + QLatin1Char('/') + text;
    // Windows takes ".." by the text itself; elsewhere the system follows the links before it.
    static const QRegularExpression up(QStringLiteral("(^|/)\\.\\.(/|$)"));
    if (absolute.contains(up)) {
        char resolved[PATH_MAX];
        if (::realpath(QFile::encodeName(absolute).constData(), resolved) != nullptr) {
            return QFile::decodeName(resolved);
        }
    }
#else
    const QString absolute = QFileInfo(text).absoluteFilePath();
#endif
    return QDir::cleanPath(absolute);
}
