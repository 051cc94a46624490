#include "scan/file_date.h"

#include <QDateTime>

#include "scan/date_taken.h"
#include "scan/name_date.h"
#include "sort/sorter.h"

namespace {

QDateTime modification_moment(const FileItem& item, qint64 now_ns) {
    const qint64 ns = item.mtime_ns >= 0 ? item.mtime_ns : now_ns;
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000);
}

bool plausible(const QDate& date, const QDate& tomorrow) {
    return date >= QDate(1990, 1, 1) && date <= tomorrow;
}

}  // namespace

FileDate file_date(const FileItem& item, qint64 now_ns) {
    const QDate tomorrow = QDateTime::fromMSecsSinceEpoch(now_ns / 1000000).date().addDays(1);
    if (has_content_date(item.extension) || item.kind == FileKind::image ||
        item.kind == FileKind::video) {
        if (const std::optional<QDateTime> taken =
                content_moment(native_path_of(item), item.extension, tomorrow)) {
            return {taken->date(), DateSource::taken, taken->time()};
        }
    }
    const QDateTime modified_at = modification_moment(item, now_ns);
    const QDate modified = modified_at.date();
    if (const std::optional<NameDate> named = date_in_name(item.name);
        named && plausible(named->date, tomorrow)) {
        const bool same_month =
            modified.year() == named->date.year() && modified.month() == named->date.month();
        return {named->has_day || !same_month ? named->date : modified, DateSource::name,
                named->time.value_or(QTime(0, 0))};
    }
    return {modified, DateSource::modified, modified_at.time()};
}
