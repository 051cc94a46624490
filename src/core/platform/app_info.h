#pragma once

#include <QString>

// The program's name, version, website and notice, as the window and the command line show them.
struct AppInfo {
    QString name;
    QString version;
    QString website;
    QString notice;
};

extern const AppInfo APP_INFO;
