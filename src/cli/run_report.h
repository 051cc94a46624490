#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include "core/model/classification_result.h"
#include "core/model/duplicates.h"
#include "core/model/file_item.h"
#include "core/model/similar.h"
#include "core/model/undone_run.h"
#include "core/scan/destinations.h"

#include <vector>

// What the commands print on standard output: lines, or JSON Lines with --json, gathered and
// written in large pieces (a write per line would cost a system call per file).

inline constexpr int EXIT_FAILED_FILES = 1;

// A name or a reason as plain output shows it: control characters (and line or paragraph
// separators) escaped as "\n", "\t", "\x1b", "\u2028", so that each file keeps one line and no
// name can steer the terminal. JSON output escapes them itself.
QString shown_text(const QString& text);

void print_out(const QString& line);
void print_out(const nlohmann::ordered_json& value);
// Writes what is pending; gives why some output could not be written (empty when all was).
QString flush_out();

// Each file of a sorting run, or of its plan (--dry-run: "→" lines), with paths relative to the
// scanned folder and the target, then the summary; returns the exit status (0, or 1 when a file
// failed).
// decided: for a plan, why each record goes where it goes (one per record, as SortSession's
// decisions give them), told after each line ("依据", "日期") and in JSON ("rule", "date",
// "date_source").
int report_run(const ClassificationResult& result, const QList<FileItem>& files,
               const QString& folder, bool planned, bool json,
               const std::vector<Decided>& decided = {},
               DuplicateChoice duplicates = DuplicateChoice::sort_as_usual,
               SimilarChoice similar = SimilarChoice::off);

// The number of the run what follows is of: --json gives it as "id" in every record (null for 0).
void report_run_id(int id);

// Each file an undo of run id handled (and of the later runs it undid first, each under its own
// number), then the summary; returns the exit status.
int report_undo(const std::vector<UndoneRun>& undone, int id, bool json);

// Only the summary, of counts known without a run.
int report_summary(int success, int failed, int skipped, qint64 size, bool json);
