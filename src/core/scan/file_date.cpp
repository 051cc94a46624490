#include "scan/file_date.h"

#include <QDateTime>

#include "scan/date_taken.h"
#include "scan/name_date.h"
#include "sort/sorter.h"

namespace {

QDate modification_date(const FileItem& item, qint64 now_ns) {
    const qint64 ns = item.mtime_ns >= 0 ? item.mtime_ns : now_ns;
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000).date();
}

bool plausible(const QDate& date, const QDate& tomorrow) {
    return date >= QDate(1990, 1, 1) && date <= tomorrow;
}

}  // namespace

FileDate file_date(const FileItem& item, qint64 now_ns) {
    const QDate tomorrow = QDateTime::fromMSecsSinceEpoch(now_ns / 1000000).date().addDays(1);
    if (has_content_date(item.extension) || item.kind == FileKind::image ||
        item.kind == FileKind::video) {
        if (const std::optional<QDate> taken =
                content_date(native_path_of(item), item.extension, tomorrow)) {
            return {*taken, DateSource::taken};
        }
    }
    const QDate modified = modification_date(item, now_ns);
    if (const std::optional<NameDate> named = date_in_name(item.name);
        named && plausible(named->date, tomorrow)) {
        const bool same_month =
            modified.year() == named->date.year() && modified.month() == named->date.month();
        return {named->has_day || !same_month ? named->date : modified, DateSource::name};
    }
    return {modified, DateSource::modified};
}
