#include "platform/app_info.h"

const AppInfo APP_INFO = {
    QStringLiteral("电脑Ordvale"),
    QStringLiteral("1.0.0"),
    QStringLiteral("https://ordvale.example.org"),
    QStringLiteral("© 2026 Brackwen 保留所有权利"),
};
