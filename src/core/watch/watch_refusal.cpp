#include "watch/watch_refusal.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

#include "platform/app_folders.h"
#include "platform/system_folders.h"

QString folder_key(const QString& folder) {
    const QString path = cleaned_folder(folder);
#ifdef Q_OS_WIN
    return path.toCaseFolded();
#else
    return path;
#endif
}

Result<void> check_watchable(const QString& folder) {
    const QString path = cleaned_folder(folder);
    for (const QString& own : {config_folder(), data_folder()}) {
        if (!own.isEmpty() && at_or_below_folder(path, cleaned_folder(own))) {
            return Failure{FailureCode::invalid, QStringLiteral("程序自己的文件夹")};
        }
    }
    const QStorageInfo volume(path);
    if (QDir(path).isRoot() ||
        (volume.isValid() && same_folder(cleaned_folder(volume.rootPath()), path))) {
        return Failure{FailureCode::invalid, QStringLiteral("磁盘根目录")};
    }
    if (is_system_folder(path)) {
        return Failure{FailureCode::invalid, QStringLiteral("系统文件夹")};
    }
    return {};
}
