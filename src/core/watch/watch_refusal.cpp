#include "watch/watch_refusal.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

#include "platform/app_folders.h"

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity NAMES = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity NAMES = Qt::CaseSensitive;
#endif

QString clean(const QString& folder) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    QString path = canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    return QDir::fromNativeSeparators(path);
}

// Whether path is folder or lies below it (both cleaned).
bool at_or_below(const QString& path, const QString& folder) {
    if (folder.isEmpty()) {
        return false;
    }
    if (path.compare(folder, NAMES) == 0) {
        return true;
    }
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix, NAMES);
}

QStringList system_folders() {
#ifdef Q_OS_WIN
    QStringList folders = {QStringLiteral("C:/Windows"), QStringLiteral("C:/Program Files"),
                           QStringLiteral("C:/Program Files (x86)"),
                           QStringLiteral("C:/ProgramData")};
    for (const char* variable :
         {"SystemRoot", "ProgramFiles", "ProgramFiles(x86)", "ProgramData"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            folders.append(QDir::fromNativeSeparators(QDir::cleanPath(value)));
        }
    }
    return folders;
#else
    QStringList folders = {"/usr",  "/etc",  "/bin", "/sbin", "/var",
                           "/boot", "/proc", "/sys", "/dev",  "/run"};
    for (const QString& lib : QDir(QStringLiteral("/"))
                                  .entryList({QStringLiteral("lib*")},
                                             QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        folders.append(QStringLiteral("/") + lib);
    }
    return folders;
#endif
}

}  // namespace

QString folder_key(const QString& folder) {
    const QString path = clean(folder);
#ifdef Q_OS_WIN
    return path.toCaseFolded();
#else
    return path;
#endif
}

Result<void> check_watchable(const QString& folder) {
    const QString path = clean(folder);
    for (const QString& own : {config_folder(), data_folder()}) {
        if (!own.isEmpty() && at_or_below(path, clean(own))) {
            return Failure{FailureCode::invalid, QStringLiteral("程序自己的文件夹")};
        }
    }
    const QStorageInfo volume(path);
    if (QDir(path).isRoot() ||
        (volume.isValid() && clean(volume.rootPath()).compare(path, NAMES) == 0)) {
        return Failure{FailureCode::invalid, QStringLiteral("磁盘根目录")};
    }
    for (const QString& system : system_folders()) {
        // A system folder reached through a link (/lib → /usr/lib) is caught by either name.
        if (at_or_below(path, system) || at_or_below(path, clean(system))) {
            return Failure{FailureCode::invalid, QStringLiteral("系统文件夹")};
        }
    }
    return {};
}
