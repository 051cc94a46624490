#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

// A date a file's name carries, as cameras, phones, chat apps and people write it, in local time:
// "IMG_20190714_101530.jpg", "VID20230807144322.mp4", "微信图片_20200101123456.jpg",
// "mmexport1577836800000.jpg", "dji_export_1691390000000.jpg" (milliseconds since 1970),
// "发票-2023-12.pdf", "2023年5月8日 会议.docx". Where the name gives a year and a month only,
// has_day is false and the date is the month's first day.
struct NameDate {
    QDate date;
    std::optional<QTime> time;
    bool has_day = true;
};

// The first date in a file's name (its extension left out; letters in any case), or nothing.
// Digits are read only where non-digits bound them: "IMG_0001", "20231345" and "报告2023版"
// carry none. Whether the date is plausible (not before 1990, not after tomorrow) is the
// caller's to say.
std::optional<NameDate> date_in_name(const QString& name);
