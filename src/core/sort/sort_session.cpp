#include "sort/sort_session.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>

#include "duplicates/duplicate_finder.h"
#include "fs/record_paths.h"
#include "history/history.h"
#include "history/journal.h"
#include "platform/system_error.h"
#include "rules/rule_store.h"
#include "rules/rules.h"
#include "scan/destinations.h"
#include "scan/pass_over.h"
#include "scan/scanner.h"
#include "similar/similar_search.h"
#include "sort/companions.h"
#include "sort/sorter.h"

namespace {

// Whether a template renames some record's file.
bool renames_any(const QList<FileItem>& files, const RuleIndex& index) {
    if (index.renames.isEmpty() &&
        std::none_of(index.conditions.begin(), index.conditions.end(),
                     [](const CompiledConditionRule& rule) { return rule.rename.has_value(); })) {
        return false;  // most rules rename nothing: no record need be asked
    }
    return std::any_of(files.begin(), files.end(), [&index](const FileItem& item) {
        return rename_template_for(index, item) != nullptr;
    });
}

// What a run and its plan both take from the run's options and the rules in force.
void take_options(SortHooks& hooks, const SortTarget& target, const RunOptions& options,
                  std::shared_ptr<const RuleIndex> index) {
    hooks.target_native = target.native;
    hooks.duplicates = options.duplicates;
    hooks.similar = options.similar;
    hooks.clash = options.clash;
    hooks.rules = std::move(index);
    hooks.now_ns = QDateTime::currentMSecsSinceEpoch() * 1000000;
    if (!options.scanned_folder.isEmpty()) {
        hooks.scanned_folder = absolute_native(to_native(options.scanned_folder));
    }
    if (options.remove_empty_folders && options.mode == SortMode::move) {
        hooks.remove_empty_below = hooks.scanned_folder;
    }
}

std::function<bool()> asks(std::stop_token stop) {
    return [stop = std::move(stop)] { return stop.stop_requested(); };
}

}  // namespace

SortSession::SortSession(const RuleStore& rules, History& history, RunKind kind)
    : rules(rules), history(history), kind(kind) {}

Scanned SortSession::list(const QString& directory, bool deep, std::stop_token stop,
                          const ScanProgress& progress) const {
    return listed(directory, deep, {}, stop, progress);
}

Scanned SortSession::listed(const QString& directory, bool deep, const QString& target,
                            std::stop_token stop, const ScanProgress& progress) const {
    Scanned scanned;
    scanned.report.started_ns = QDateTime::currentMSecsSinceEpoch() * 1000000;
    QStringList own = program_folders();
    own.append(history.location());
    const std::shared_ptr<const RuleIndex> index = rules.snapshot();
    QStringList made;
    if (deep && PassOver::needs_made_folders(*index)) {
        made = folders_runs_made();
    }
    const PassOver pass_over(directory, own, {rules.path()}, target, *index, made);
    scanned.files =
        scan_folder(directory, deep, rules.book(), pass_over, progress, asks(stop), scanned.report);
    scanned.stopped = stop.stop_requested();
    return scanned;
}

Scanned SortSession::scan(const QString& directory, const ScanOptions& options,
                          std::stop_token stop, const ScanProgress& progress,
                          const RecogniseNotice& recognising,
                          const RecogniseNotice& reading) const {
    Scanned scanned = listed(directory, options.deep, options.target, stop, progress);
    if (!scanned.stopped && scanned.report.error.isEmpty()) {
        scanned.stopped = place(scanned.files, directory, options, scanned.report.started_ns, stop,
                                recognising, reading) == StepEnd::stopped;
    }
    return scanned;
}

StepEnd SortSession::place(QList<FileItem>& files, const QString& directory,
                           const ScanOptions& options, qint64 started_ns, std::stop_token stop,
                           const RecogniseNotice& recognising,
                           const RecogniseNotice& reading) const {
    const std::function<bool()> should_stop = asks(stop);
    const std::shared_ptr<const RuleIndex> index = rules.snapshot();
    if (const int unknown = unrecognised_count(files, *index); unknown > 0) {
        if (recognising) {
            recognising(unknown);
        }
        recognise_types(files, *index, should_stop);
    }
    choose_destinations(
        files, *index,
        {directory, options.keep_folders && options.deep, started_ns, options.albums, reading},
        should_stop);
    note_invoice_xml(files);
    attach_companions(files);  // they go where their main file goes
    return stop.stop_requested() ? StepEnd::stopped : StepEnd::done;
}

QStringList SortSession::folders_runs_made() const {
    QStringList made;
    for (const RunSummary& run : history.kept_runs()) {
        if (const std::optional<JournalContents> journal = read_journal(run.journal, true)) {
            for (const NativePath& folder : journal->folders) {
                made.append(from_native(folder));
            }
        }
    }
    return made;
}

StepEnd SortSession::find_duplicates(QList<FileItem>& files, const SortTarget& target,
                                     std::stop_token stop, const ScanProgress& progress,
                                     const KeepChoice& keep) const {
    DuplicateSearch search;
    search.keep = keep;
    if (!target.native.empty() || !target.text.isEmpty()) {
        search.target =
            absolute_native(target.native.empty() ? to_native(target.text) : target.native);
    }
    search.should_stop = asks(stop);
    search.progress = progress;
    if (!::find_duplicates(files, search)) {
        return StepEnd::stopped;
    }
    // A photo's sidecar or an invoice's part repeats nothing on its own: it shares its main
    // file's fate.
    for (const CompanionGroup& group : companion_groups(files)) {
        for (const int other : group.others) {
            files[other].set_duplicate_of({});
        }
    }
    return StepEnd::done;
}

StepEnd SortSession::find_similar(QList<FileItem>& files, Similarity similarity,
                                  std::stop_token stop, const ScanProgress& progress) const {
    SimilarSearch search;
    search.max_distance = similarity_bits(similarity);
    search.cache_path = similar_cache_path();
    for (const CompanionGroup& group : companion_groups(files)) {
        for (const int other : group.others) {
            search.passed_over.insert(other);
        }
    }
    search.should_stop = asks(stop);
    search.progress = progress;
    return ::find_similar(files, search) ? StepEnd::done : StepEnd::stopped;
}

QString SortSession::similar_cache_path() const {
    return history.location() + QStringLiteral("/similar_photos.bin");
}

SortResult SortSession::run(const QList<FileItem>& files, const SortTarget& target,
                            const RunOptions& options, std::stop_token stop,
                            const ClassifyProgress& progress, const ByteProgress& bytes) {
    std::unique_ptr<RunJournal> journal;
    const std::shared_ptr<const RuleIndex> index = rules.snapshot();
    const NativePath common = files.isEmpty() ? NativePath() : common_folder(files);
    if (!files.isEmpty()) {
        RunOptions recorded = options;
        recorded.renames = renames_any(files, *index);
        Result<std::unique_ptr<RunJournal>> started =
            history.begin_run(recorded, common, target.text, kind, target.native);
        // No file is moved or copied that the journal does not cover: an undo must always
        // reach it.
        if (!started) {
            SortResult refused{0, 0, 0, 0, {}};
            refused.failure = failure_of(
                FailureCode::not_recorded,
                {started.error().isEmpty() ? QStringLiteral("无法写入记录文件") : started.error()});
            return refused;
        }
        journal = std::move(*started);
    }
    SortHooks hooks;
    hooks.should_stop = asks(stop);
    hooks.journal = journal.get();
    hooks.byte_progress = bytes;
    take_options(hooks, target, options, index);
    if (hooks.scanned_folder.empty()) {
        hooks.scanned_folder = common;  // worked out once
    }
    SortResult result = sort_files(files, target.text, options.mode, progress, hooks);
    if (journal) {
        const QString kept = journal->path();
        const int id = journal->id();
        history.end_run(std::move(journal), result.stopped);
        if (QFileInfo::exists(kept)) {
            result.journal = kept;
            result.run_id = id;
        }
    }
    return result;
}

SortResult SortSession::plan(const QList<FileItem>& files, const SortTarget& target,
                             const RunOptions& options) const {
    SortHooks hooks;
    hooks.dry_run = true;
    take_options(hooks, target, options, rules.snapshot());
    return sort_files(files, target.text, options.mode, {}, hooks);
}

std::vector<Decided> SortSession::decisions(const QList<FileItem>& files, qint64 started_ns) const {
    const std::shared_ptr<const RuleIndex> index = rules.snapshot();
    std::vector<Decided> decided;
    decided.reserve(static_cast<size_t>(files.size()));
    for (const FileItem& item : files) {
        decided.push_back(decided_by(item, *index, started_ns));
    }
    for (const CompanionGroup& group : companion_groups(files)) {
        const Decided main = decided[static_cast<size_t>(group.main)];
        for (const int other : group.others) {
            decided[static_cast<size_t>(other)] = {
                QStringLiteral("随 %1 一起").arg(files[group.main].name), main.date};
        }
    }
    return decided;
}
