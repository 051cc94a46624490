#pragma once

#include <QString>

#include "model/enum_words.h"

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
    // A duplicate put into the system's trash (or, planned, to be put there): it went nowhere
    // below the target, and message says from where.
    bool trashed = false;
};

// A file's outcome inside the code; DetailEntry::status carries its text, made here only.
enum class Outcome { success, skipped, fail };

// The status words; any other word is a failure.
inline constexpr EnumWord<Outcome> OUTCOMES[] = {
    {Outcome::fail, "fail", "失败"},
    {Outcome::success, "success", "成功"},
    {Outcome::skipped, "skipped", "跳过"},
};

inline QString outcome_text(Outcome outcome) {
    return key_of(OUTCOMES, outcome);
}

inline Outcome outcome_of(const DetailEntry& detail) {
    return value_of_key(OUTCOMES, detail.status).value_or(Outcome::fail);
}
