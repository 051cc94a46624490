#include "platform/size_text.h"

#include <cstdio>

QString size_text(double size_bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = size_bytes;
    const char* unit = "PB";
    for (const char* candidate : units) {
        if (value < 1024) {
            unit = candidate;
            break;
        }
        value /= 1024;
    }
    char text[400];
    std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    return QString::fromLatin1(text);
}
