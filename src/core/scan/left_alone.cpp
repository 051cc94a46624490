#include "scan/left_alone.h"

#include <QStringList>

#include <algorithm>

namespace {

// The name must be longer than the ending, so "a.TMP" matches ".tmp" but a file called just ".tmp"
// does not.
bool ends_with_any(const QString& name, const QStringList& endings) {
    for (const QString& ending : endings) {
        if (name.size() > ending.size() && name.endsWith(ending, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Shortcuts belong where they stand: sorting a desktop's away strips the desktop of its icons.
const QStringList& shortcut_endings() {
    static const QStringList endings = {QStringLiteral(".lnk"), QStringLiteral(".url"),
                                        QStringLiteral(".desktop")};
    return endings;
}

const QStringList& download_endings() {
    static const QStringList endings = {QStringLiteral(".crdownload"),  QStringLiteral(".part"),
                                        QStringLiteral(".partial"),     QStringLiteral(".download"),
                                        QStringLiteral(".opdownload"),  QStringLiteral(".tmp"),
                                        QStringLiteral(".temp"),        QStringLiteral(".!qB"),
                                        QStringLiteral(".!ut"),         QStringLiteral(".bc!"),
                                        QStringLiteral(".xltd"),        QStringLiteral(".td"),
                                        QStringLiteral(".td.cfg"),      QStringLiteral(".xltd.cfg"),
                                        QStringLiteral(".downloading"), QStringLiteral(".aria2")};
    return endings;
}

// Whether a name's last extension is the last one of any ending above: nearly every name's is
// not, and is told so without comparing it with every ending.
bool may_end_as_left_alone(const QString& name) {
    static const QStringList last_parts = [] {
        QStringList parts;
        for (const QStringList* endings : {&shortcut_endings(), &download_endings()}) {
            for (const QString& ending : *endings) {
                parts.append(ending.sliced(ending.lastIndexOf(QLatin1Char('.'))));
            }
        }
        parts.removeDuplicates();
        return parts;
    }();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return false;  // every ending starts with a dot
    }
    const QStringView last = QStringView(name).sliced(dot);
    return std::any_of(last_parts.cbegin(), last_parts.cend(), [last](const QString& part) {
        return part.size() == last.size() && last.compare(part, Qt::CaseInsensitive) == 0;
    });
}

}  // namespace

LeftAlone left_alone_by_name(const QString& name) {
    static const QStringList system_names = {
        QStringLiteral("desktop.ini"), QStringLiteral("Thumbs.db"), QStringLiteral(".DS_Store")};
    for (const QString& system : system_names) {
        if (name.compare(system, Qt::CaseInsensitive) == 0) {
            return LeftAlone::system_file;
        }
    }
    // Owner files of Office and lock files of other editors: the editor holds the document.
    if (name.startsWith(QStringLiteral("~$")) || name.startsWith(QStringLiteral(".~lock."))) {
        return LeftAlone::lock_file;
    }
    if (!may_end_as_left_alone(name)) {
        return LeftAlone::no;
    }
    if (ends_with_any(name, shortcut_endings())) {
        return LeftAlone::shortcut;
    }
    return ends_with_any(name, download_endings()) ? LeftAlone::unfinished : LeftAlone::no;
}

// Cuts the marker off and keeps the rest as written: "film.mkv.ARIA2" gives "film.mkv". A match
// leaves at least one character, so an empty result can only mean that there is no marker.
QString download_marker_target(const QString& name) {
    for (const char* ending : DOWNLOAD_MARKERS) {
        const QLatin1StringView marker(ending);
        if (name.size() > marker.size() && name.endsWith(marker, Qt::CaseInsensitive)) {
            return name.chopped(marker.size());
        }
    }
    return {};
}

QString left_alone_text(LeftAlone kind) {
    switch (kind) {
        case LeftAlone::system_file:
            return QStringLiteral("系统文件，已跳过");
        case LeftAlone::lock_file:
            return QStringLiteral("Office 的锁定文件，已跳过");
        case LeftAlone::unfinished:
            return QStringLiteral("下载未完成，已跳过");
        case LeftAlone::hidden:
            return QStringLiteral("隐藏文件，已跳过");
        case LeftAlone::editing:
            return QStringLiteral("文件正在被编辑，已跳过");
        case LeftAlone::own_file:
            return QStringLiteral("程序自身的文件，已跳过");
        case LeftAlone::shortcut:
            return QStringLiteral("快捷方式，已跳过");
        case LeftAlone::facts_out_of_memory:
            return QStringLiteral("无法读取文件信息：内存不足");
        case LeftAlone::facts_unreadable:
            return QStringLiteral("无法读取文件信息：读取时出错");
        case LeftAlone::no:
            break;
    }
    return {};
}
