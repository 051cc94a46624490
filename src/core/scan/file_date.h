#pragma once

#include <QDate>
#include <QTime>
#include <QtGlobal>

#include "model/enum_words.h"
#include "model/file_item.h"

// Where a file's date came from.
enum class DateSource : quint8 { taken, name, modified };

// As the plan and the command line's dry run show a source.
inline constexpr EnumWord<DateSource> DATE_SOURCES[] = {
    {DateSource::taken, "taken", "拍摄时间"},
    {DateSource::name, "name", "文件名"},
    {DateSource::modified, "modified", "修改时间"},
};

struct FileDate {
    QDate date;
    DateSource source = DateSource::modified;
    QTime time = QTime(0, 0);  // of day: as taken, in the name, or modified; midnight if none
};

// The date a file is filed under: the date its content says it was taken (a photo, a movie), else
// a date its name carries (a name giving the month alone takes the modification time's day when
// that lies in the month, else the 1st), else when it was last changed. A date before 1990 or
// after the day after now_ns is no date. Reads the file only where its type has a content date.
FileDate file_date(const FileItem& item, qint64 now_ns);
