#include "scan/camera_folders.h"

#include <algorithm>

namespace {

// A camera's folder under DCIM: "100CANON".
bool is_numbered_camera_folder(const QString& name) {
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (name.size() != 8 || !digit(name[0]) || name[0] == QLatin1Char('0') || !digit(name[1]) ||
        !digit(name[2])) {
        return false;
    }
    const auto free = [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
    };
    return std::all_of(name.begin() + 3, name.end(), free) &&
           std::any_of(name.begin() + 3, name.end(), [](QChar c) { return c.isLetter(); });
}

}  // namespace

QSet<QString> camera_folder_names(const QStringList& added) {
    static const char* const known[] = {"DCIM",     "Camera",      "相机", "WeiXin", "WeChat",
                                        "微信",     "Screenshots", "截图", "截屏",   "QQ_Images",
                                        "Pictures", "Download",    "下载"};
    QSet<QString> names;
    for (const char* name : known) {
        names.insert(QString::fromUtf8(name).toCaseFolded());
    }
    for (const QString& name : added) {
        if (!name.trimmed().isEmpty()) {
            names.insert(name.trimmed().toCaseFolded());
        }
    }
    return names;
}

bool is_camera_folder(const QString& name, const QSet<QString>& names) {
    return names.contains(name.toCaseFolded()) || is_numbered_camera_folder(name);
}
