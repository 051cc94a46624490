#include "scan/file_date.h"

#include <QDateTime>

#include "fs/record_paths.h"
#include "scan/date_taken.h"
#include "scan/name_date.h"

namespace {

QDateTime modification_moment(const FileItem& item, qint64 now_ns) {
    const qint64 ns = item.mtime_ns >= 0 ? item.mtime_ns : now_ns;
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000);
}

bool plausible(const QDate& date, const QDate& tomorrow) {
    return date >= QDate(1990, 1, 1) && date <= tomorrow;
}

// The day after now_ns, worked out once per moment and thread: a time zone's conversion costs
// more than reading a name.
QDate day_after(qint64 now_ns) {
    thread_local qint64 known_ns = -1;
    thread_local QDate known;
    if (now_ns != known_ns) {
        known = QDateTime::fromMSecsSinceEpoch(now_ns / 1000000).date().addDays(1);
        known_ns = now_ns;
    }
    return known;
}

}  // namespace

FileDate file_date(const FileItem& item, qint64 now_ns) {
    const QDate tomorrow = day_after(now_ns);
    if (has_content_date(item.extension) || item.kind == FileKind::image ||
        item.kind == FileKind::video) {
        if (const std::optional<QDateTime> taken =
                content_moment(native_path_of(item), item.extension, tomorrow)) {
            return {taken->date(), DateSource::taken, taken->time()};
        }
    }
    if (const std::optional<NameDate> named = date_in_name(item.name);
        named && plausible(named->date, tomorrow)) {
        if (named->has_day) {
            return {named->date, DateSource::name, named->time.value_or(QTime(0, 0))};
        }
        const QDate modified = modification_moment(item, now_ns).date();
        const bool same_month =
            modified.year() == named->date.year() && modified.month() == named->date.month();
        return {same_month ? modified : named->date, DateSource::name, QTime(0, 0)};
    }
    const QDateTime modified_at = modification_moment(item, now_ns);
    return {modified_at.date(), DateSource::modified, modified_at.time()};
}
