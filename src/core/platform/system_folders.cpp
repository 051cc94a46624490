#include "platform/system_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity NAMES = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity NAMES = Qt::CaseSensitive;
#endif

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

QString cleaned_folder(const QString& folder) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    QString path = canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    return QDir::fromNativeSeparators(path);
}

bool same_folder(const QString& one, const QString& other) {
    return one.compare(other, NAMES) == 0;
}

bool at_or_below_folder(const QString& path, const QString& folder) {
    if (folder.isEmpty()) {
        return false;
    }
    if (same_folder(path, folder)) {
        return true;
    }
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix, NAMES);
}

bool is_system_folder(const QString& folder) {
    const QString path = cleaned_folder(folder);
#ifndef Q_OS_WIN
    // Where removable disks are mounted (Fedora, Arch): a user's USB stick, not the system's.
    if (at_or_below_folder(path, QStringLiteral("/run/media"))) {
        return false;
    }
#endif
    const QStringList folders = system_folders();
    return std::any_of(folders.begin(), folders.end(), [&path](const QString& system) {
        return at_or_below_folder(path, system) || at_or_below_folder(path, cleaned_folder(system));
    });
}
