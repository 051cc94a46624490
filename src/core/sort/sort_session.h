#pragma once

#include <QList>
#include <QString>

#include <stop_token>
#include <vector>

#include "model/classification_result.h"
#include "model/duplicates.h"
#include "model/file_item.h"
#include "model/progress.h"
#include "model/run_options.h"
#include "model/run_summary.h"
#include "model/scan_options.h"
#include "model/scan_report.h"
#include "model/similar.h"
#include "model/sort_target.h"
#include "scan/destinations.h"

class History;
class RuleStore;

// A run's result; the name the records of the Parts give it.
using SortResult = ClassificationResult;

// What a scan gives: the records, what it found besides them, and whether it was stopped.
struct Scanned {
    QList<FileItem> files;
    ScanReport report;
    bool stopped = false;
};

// How a step that may be stopped ended.
enum class StepEnd { done, stopped };

// One job's sorting: scan a folder into records, find duplicates among them, plan where each
// would go and run it. Every step takes the stop of the job it belongs to, so a stop reaches the
// step at hand and every later one. The rules are the store's as published: a rule changed during
// a scan counts from the next file on. Synchronous and free of threads: a job's steps run on one
// thread, which need not be the store's.
class SortSession {
  public:
    SortSession(const RuleStore& rules, History& history, RunKind kind);

    // Lists a folder into records (each with its category by extension); deep: every subfolder.
    Scanned list(const QString& directory, bool deep, std::stop_token stop,
                 const ScanProgress& progress = {}) const;
    // Lists and places: files no rule lists by extension are recognised by their content
    // (recognising told how many first), and each record gets its whole destination below the
    // target (a condition rule's folder, date folders, kept folders). The texts some condition
    // rule needs are read after that (reading told how many first).
    Scanned scan(const QString& directory, const ScanOptions& options, std::stop_token stop,
                 const ScanProgress& progress = {}, const RecogniseNotice& recognising = {},
                 const RecogniseNotice& reading = {}) const;
    // What scan does after listing, for records listed by list; ages count from started_ns.
    StepEnd place(QList<FileItem>& files, const QString& directory, const ScanOptions& options,
                  qint64 started_ns, std::stop_token stop, const RecogniseNotice& recognising = {},
                  const RecogniseNotice& reading = {}) const;
    // Marks each record whose bytes repeat another file's: another record's (the one keep says
    // stays of a set is kept) or a file already in the record's destination folder below the
    // target (none when its text is empty). Reads only files that share a size. A companion
    // (a sidecar, an invoice's part) is never marked: it goes as its main file goes.
    StepEnd find_duplicates(QList<FileItem>& files, const SortTarget& target, std::stop_token stop,
                            const ScanProgress& progress = {}, const KeepChoice& keep = {}) const;
    // Marks each record whose photo looks like another record's (within the similarity's bits):
    // the one of a set with the most pixels (then the larger file, then the oldest) is kept, the
    // others name it. Photos already marked as duplicates and companions are not compared (a
    // companion goes as its main file goes); the photos' hashes are kept beside the history, so
    // that a second search reads none of the same photos again.
    StepEnd find_similar(QList<FileItem>& files, Similarity similarity, std::stop_token stop,
                         const ScanProgress& progress = {}) const;
    // Where find_similar keeps the photos' hashes.
    QString similar_cache_path() const;
    // Moves or copies the records' files into their destinations below the target, journaled
    // in the history; a stop during a copy abandons it, leaving nothing of it.
    SortResult run(const QList<FileItem>& files, const SortTarget& target,
                   const RunOptions& options, std::stop_token stop,
                   const ClassifyProgress& progress = {}, const ByteProgress& bytes = {});
    // Where run would put each file at this moment, clash names included, changing nothing.
    SortResult plan(const QList<FileItem>& files, const SortTarget& target,
                    const RunOptions& options) const;

    // Why each record goes where it goes, under the rules in force: the rule that decided and the
    // date used (read again for the files whose folders take one); ages count from started_ns.
    std::vector<Decided> decisions(const QList<FileItem>& files, qint64 started_ns) const;

    // The history its runs are journaled in.
    const History& run_history() const { return history; }

  private:
    Scanned listed(const QString& directory, bool deep, const QString& target, std::stop_token stop,
                   const ScanProgress& progress) const;
    // The folders the kept runs made, as their journals say.
    QStringList folders_runs_made() const;

    const RuleStore& rules;
    History& history;
    RunKind kind;
};
