#include "gui/app/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

#ifdef Q_OS_WIN
const QString RUN_KEY =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
#else
QString desktop_file() {
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
           QStringLiteral("/autostart/ordvale.desktop");
}

// A quoted argument of a desktop entry's Exec key, then the key's own escaping of backslashes.
QString exec_argument(const QString& argument) {
    QString quoted = argument;
    for (const QString special : {"\\", "\"", "`", "$"}) {
        quoted.replace(special, QStringLiteral("\\") + special);
    }
    QString value = QStringLiteral("\"") + quoted + QStringLiteral("\"");
    return value.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
}
#endif

}  // namespace

QString start_at_login_command() {
    const QString program = QCoreApplication::applicationFilePath();
#ifdef Q_OS_WIN
    return QStringLiteral("\"%1\" --minimized").arg(QDir::toNativeSeparators(program));
#else
    return exec_argument(program) + QStringLiteral(" --minimized");
#endif
}

bool starts_at_login() {
#ifdef Q_OS_WIN
    return QSettings(RUN_KEY, QSettings::NativeFormat).contains(QStringLiteral("Ordvale"));
#else
    return QFileInfo::exists(desktop_file());
#endif
}

bool set_start_at_login(bool on) {
#ifdef Q_OS_WIN
    QSettings run(RUN_KEY, QSettings::NativeFormat);
    if (on) {
        run.setValue(QStringLiteral("Ordvale"), start_at_login_command());
    } else {
        run.remove(QStringLiteral("Ordvale"));
    }
    run.sync();
    return run.status() == QSettings::NoError;
#else
    const QString path = desktop_file();
    if (!on) {
        return !QFile::exists(path) || QFile::remove(path);
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=电脑Ordvale\n"
                              "Comment=自动整理监视的文件夹\n"
                              "Exec=%1\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(start_at_login_command());
    const QByteArray bytes = entry.toUtf8();
    return file.write(bytes) == bytes.size() && file.commit();
#endif
}
