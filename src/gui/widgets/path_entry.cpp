#include "gui/widgets/path_entry.h"

#include <QDir>
#include <QFileInfo>

QString pasted_path(const QString& text) {
    QString path = text.trimmed();
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"'))) {
        path = path.mid(1, path.size() - 2).trimmed();
    }
    return path;
}

QString chooser_start(const QString& field_text) {
    const QString folder = pasted_path(field_text);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}
