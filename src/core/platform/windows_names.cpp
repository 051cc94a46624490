#include "platform/windows_names.h"

#include <QStringList>

namespace {

// The part Windows takes for a device: up to the first dot, without the blanks before it.
QString device_part(const QString& name) {
    qsizetype end = name.indexOf(QLatin1Char('.'));
    if (end < 0) {
        end = name.size();
    }
    while (end > 0 && name[end - 1] == QLatin1Char(' ')) {
        --end;
    }
    return name.left(end);
}

bool is_device(const QString& part) {
    if (part.size() == 3) {
        for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
            if (part.compare(QLatin1String(device), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }
    if (part.size() != 4 || part[3] < QLatin1Char('1') || part[3] > QLatin1Char('9')) {
        return false;
    }
    const QStringView stem = QStringView(part).left(3);
    return stem.compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0 ||
           stem.compare(QLatin1String("LPT"), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool is_windows_device_name(const QString& name) {
    return is_device(device_part(name));
}

QString windows_name_problem(const QString& name) {
    if (const QString part = device_part(name); is_device(part)) {
        return QStringLiteral("Windows 保留的名称「%1」").arg(part);
    }
    if (name.endsWith(QLatin1Char('.')) && name != QStringLiteral(".") &&
        name != QStringLiteral("..")) {
        return QStringLiteral("Windows 不接受以点结尾的名称「%1」").arg(name);
    }
    if (name.endsWith(QLatin1Char(' '))) {
        return QStringLiteral("Windows 不接受以空格结尾的名称「%1」").arg(name);
    }
    return {};
}

QString windows_path_problem(const QString& path) {
    QString folders = path;
    folders.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& folder : folders.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A drive ("C:") is no folder's name.
        if (folder.size() == 2 && folder[1] == QLatin1Char(':')) {
            continue;
        }
        if (QString problem = windows_name_problem(folder); !problem.isEmpty()) {
            return problem;
        }
    }
    return {};
}
