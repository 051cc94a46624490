#include "gui/widgets/path_entry.h"

#include <QDir>
#include <QFileInfo>

#include "core/platform/given_path.h"

QString pasted_path(const QString& text) {
    QString path = text.trimmed();
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"'))) {
        path = path.mid(1, path.size() - 2).trimmed();
    }
    // One folder in one spelling ("D:\照片\" is "D:/照片"); a relative path is left to be refused.
    return QDir::isAbsolutePath(path) ? given_path(path) : path;
}

QString chooser_start(const QString& field_text) {
    const QString folder = pasted_path(field_text);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? QDir::toNativeSeparators(folder)
                                                          : QDir::homePath();
}
