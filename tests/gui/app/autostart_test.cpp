#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include "gui/app/autostart.h"
#include "support/temp_dir.h"

namespace {

using AutostartTest = TempDirTest;

TEST_F(AutostartTest, RegistersTheProgramWithMinimizedAndRemovesIt) {
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    EXPECT_EQ(start_at_login_command(), "\"" + program + "\" --minimized");
#ifdef _WIN32
    const QString key = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    ASSERT_TRUE(set_start_at_login(true));
    EXPECT_EQ(QSettings(key, QSettings::NativeFormat).value("Ordvale").toString(),
              start_at_login_command());
    ASSERT_TRUE(set_start_at_login(false));
    EXPECT_FALSE(QSettings(key, QSettings::NativeFormat).contains("Ordvale"));
#else
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", root().toUtf8());  // never the user's own autostart folder
    ASSERT_TRUE(set_start_at_login(true));
    const QByteArray entry = read_file("autostart/ordvale.desktop");
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\n"));
    EXPECT_TRUE(entry.contains("\nExec=" + start_at_login_command().toUtf8() + "\n"));
    ASSERT_TRUE(set_start_at_login(false));
    EXPECT_FALSE(exists("autostart/ordvale.desktop"));
    EXPECT_TRUE(set_start_at_login(false)) << "nothing to remove is no failure";
    qputenv("XDG_CONFIG_HOME", previous);
#endif
}

}  // namespace
