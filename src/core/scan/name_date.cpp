#include "scan/name_date.h"

#include <QDateTime>
#include <QStringView>

#include <algorithm>
#include <initializer_list>

namespace {

bool is_digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The digits from at on.
qsizetype run_length(QStringView text, qsizetype at) {
    qsizetype end = at;
    while (end < text.size() && is_digit(text[end])) {
        ++end;
    }
    return end - at;
}

int number(QStringView text, qsizetype at, qsizetype count) {
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        value = value * 10 + (text[i].unicode() - '0');
    }
    return value;
}

bool preceded_by(QStringView text, qsizetype at, QStringView prefix) {
    return at >= prefix.size() && text.sliced(at - prefix.size(), prefix.size()) == prefix;
}

bool is(QStringView text, qsizetype at, QChar c) {
    return at < text.size() && text[at] == c;
}

std::optional<QDate> date_of(int year, int month, int day) {
    const QDate date(year, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QTime> time_of(int hour, int minute, int second, int ms = 0) {
    const QTime time(hour, minute, second, ms);
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// "hhmmss" at at.
std::optional<QTime> compact_time(QStringView text, qsizetype at) {
    return time_of(number(text, at, 2), number(text, at + 2, 2), number(text, at + 4, 2));
}

// A date of eight digits, with the time that may follow it ("_hhmmss", "-hhmmss" of Android
// screenshots, "_hhmmssSSS" of Pixel phones).
std::optional<NameDate> eight_digits(QStringView text, qsizetype at) {
    const std::optional<QDate> date =
        date_of(number(text, at, 4), number(text, at + 4, 2), number(text, at + 6, 2));
    if (!date) {
        return std::nullopt;
    }
    NameDate found{*date, std::nullopt, true};
    const qsizetype after = at + 8;
    if (is(text, after, QLatin1Char('_')) || is(text, after, QLatin1Char('-'))) {
        const qsizetype digits = run_length(text, after + 1);
        if (digits == 6) {
            found.time = compact_time(text, after + 1);
        } else if (digits == 9 && preceded_by(text, at, u"pxl_")) {
            const std::optional<QTime> time = compact_time(text, after + 1);
            if (time) {
                found.time = time->addMSecs(number(text, after + 7, 3));
            }
        }
    }
    return found;
}

// "YYYY-MM-DD", "YYYY_MM_DD", "YYYY.MM.DD" (with a screenshot's "-hh-mm-ss" or " hhmmss" after),
// "YYYY-MM", "YYYY_MM", "YYYY年M月D日", "YYYY年M月", the year's four digits at at.
std::optional<NameDate> from_year(QStringView text, qsizetype at) {
    const int year = number(text, at, 4);
    const qsizetype after = at + 4;
    if (after >= text.size()) {
        return std::nullopt;
    }
    const QChar separator = text[after];
    if (separator == QChar(u'年')) {
        const qsizetype month_digits = run_length(text, after + 1);
        const qsizetype month_end = after + 1 + month_digits;
        if (month_digits < 1 || month_digits > 2 || !is(text, month_end, QChar(u'月'))) {
            return std::nullopt;
        }
        const int month = number(text, after + 1, month_digits);
        const qsizetype day_digits = run_length(text, month_end + 1);
        if (day_digits >= 1 && day_digits <= 2 &&
            is(text, month_end + 1 + day_digits, QChar(u'日'))) {
            if (const std::optional<QDate> date =
                    date_of(year, month, number(text, month_end + 1, day_digits))) {
                return NameDate{*date, std::nullopt, true};
            }
            return std::nullopt;
        }
        if (const std::optional<QDate> first = date_of(year, month, 1)) {
            return NameDate{*first, std::nullopt, false};
        }
        return std::nullopt;
    }
    if (separator != QLatin1Char('-') && separator != QLatin1Char('_') &&
        separator != QLatin1Char('.')) {
        return std::nullopt;
    }
    if (run_length(text, after + 1) != 2) {
        return std::nullopt;
    }
    const int month = number(text, after + 1, 2);
    const qsizetype month_end = after + 3;
    if (is(text, month_end, separator) && run_length(text, month_end + 1) == 2) {
        const std::optional<QDate> date = date_of(year, month, number(text, month_end + 1, 2));
        if (!date) {
            return std::nullopt;
        }
        NameDate found{*date, std::nullopt, true};
        const qsizetype day_end = month_end + 3;
        if (separator == QLatin1Char('-') && is(text, day_end, QLatin1Char('-')) &&
            run_length(text, day_end + 1) == 2 && is(text, day_end + 3, QLatin1Char('-')) &&
            run_length(text, day_end + 4) == 2 && is(text, day_end + 6, QLatin1Char('-')) &&
            run_length(text, day_end + 7) == 2) {
            found.time = time_of(number(text, day_end + 1, 2), number(text, day_end + 4, 2),
                                 number(text, day_end + 7, 2));
        } else if (is(text, day_end, QLatin1Char(' ')) && run_length(text, day_end + 1) == 6) {
            found.time = compact_time(text, day_end + 1);
        }
        return found;
    }
    if (separator == QLatin1Char('.')) {
        return std::nullopt;  // "2023.12" is as often a version as a month
    }
    if (const std::optional<QDate> first = date_of(year, month, 1)) {
        return NameDate{*first, std::nullopt, false};
    }
    return std::nullopt;
}

bool preceded_by_any(QStringView text, qsizetype at, std::initializer_list<QStringView> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](QStringView prefix) { return preceded_by(text, at, prefix); });
}

std::optional<NameDate> at_run(QStringView text, qsizetype at, qsizetype digits) {
    // Milliseconds since 1970: the chat app's saved and camera photos, a drone app's exports.
    if (digits == 13 && preceded_by_any(text, at, {u"mmexport", u"wx_camera_", u"dji_export_"})) {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(text.sliced(at, 13).toLongLong());
        return NameDate{moment.date(), moment.time(), true};
    }
    // "yyyyMMddhhmmss": the chat app's pictures, and phones that write it straight after
    // "IMG" or "VID".
    if (digits == 14 && preceded_by_any(text, at, {u"微信图片_", u"img", u"vid"})) {
        const std::optional<QDate> date =
            date_of(number(text, at, 4), number(text, at + 4, 2), number(text, at + 6, 2));
        const std::optional<QTime> time = compact_time(text, at + 8);
        return date ? std::optional<NameDate>(NameDate{*date, time, true}) : std::nullopt;
    }
    if (digits == 8) {
        return eight_digits(text, at);
    }
    if (digits == 4) {
        return from_year(text, at);
    }
    return std::nullopt;
}

}  // namespace

std::optional<NameDate> date_in_name(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = (dot > 0 ? name.left(dot) : name).toLower();
    const QStringView text(stem);
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype digits = run_length(text, at);
        if (digits == 0) {
            ++at;
            continue;
        }
        if (std::optional<NameDate> found = at_run(text, at, digits)) {
            return found;
        }
        at += digits;
    }
    return std::nullopt;
}
