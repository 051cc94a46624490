#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {

QString folder(QStandardPaths::StandardLocation location, const QString& below_home) {
    const QString home = qEnvironmentVariable("ORDVALE_HOME");
    if (home.isEmpty()) {
        return QStandardPaths::writableLocation(location);
    }
    return QDir(home).absoluteFilePath(below_home);
}

}  // namespace

QString config_folder() {
    return folder(QStandardPaths::AppConfigLocation, QStringLiteral("config"));
}

QString data_folder() {
    return folder(QStandardPaths::AppLocalDataLocation, QStringLiteral("data"));
}

void name_application() {
    QCoreApplication::setApplicationName(QStringLiteral("Ordvale"));
}
