#pragma once

#include <QString>

// What happened to one file of a sorting run: status is "success", "skipped" or "fail".
struct DetailEntry {
    QString file;
    QString status;
    QString message;
    QString placed_name = {};  // the name a taken name made the file go under; empty otherwise
    QString path = {};         // the file's full path as scanned
    // The folder below the target the file went into where that is not its record's target folder
    // (a duplicate put into the duplicates' folder); empty otherwise.
    QString placed_folder = {};
};

// A file's outcome inside the code; DetailEntry::status carries its text, made here only.
enum class Outcome { success, skipped, fail };

inline QString outcome_text(Outcome outcome) {
    switch (outcome) {
        case Outcome::success:
            return QStringLiteral("success");
        case Outcome::skipped:
            return QStringLiteral("skipped");
        case Outcome::fail:
            break;
    }
    return QStringLiteral("fail");
}

inline Outcome outcome_of(const DetailEntry& detail) {
    if (detail.status == QLatin1String("success")) {
        return Outcome::success;
    }
    return detail.status == QLatin1String("skipped") ? Outcome::skipped : Outcome::fail;
}
