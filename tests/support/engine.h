#pragma once

#include <QList>
#include <QString>

#include <stop_token>
#include <string_view>

#include "core/history/history.h"
#include "core/model/file_item.h"
#include "core/model/run_options.h"
#include "core/model/scan_options.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules_file.h"
#include "core/sort/sort_session.h"

// The rules, the history and a sorting session over them, made as the window makes them: the
// default rules file (the test's working directory) and the history folder the test set. The
// steps take the engine's stop, which a test may ask from any thread.
struct TestEngine {
    explicit TestEngine(RunKind kind = RunKind::window)
        : TestEngine(History::default_folder(), kind) {}
    // With a history folder of its own.
    explicit TestEngine(const QString& history_folder, RunKind kind = RunKind::window)
        : history(history_folder), session(rules, history, kind) {}

    RuleStore rules{default_rules_file()};
    History history;
    SortSession session;
    std::stop_source stop;

    Scanned listed(const QString& folder, bool deep = false, const ScanProgress& progress = {}) {
        return session.list(folder, deep, stop.get_token(), progress);
    }
    QList<FileItem> list(const QString& folder, bool deep = false,
                         const ScanProgress& progress = {}) {
        return listed(folder, deep, progress).files;
    }
    Scanned scanned(const QString& folder, const ScanOptions& options = {},
                    const ScanProgress& progress = {}, const RecogniseNotice& recognising = {}) {
        return session.scan(folder, options, stop.get_token(), progress, recognising);
    }
    QList<FileItem> scan(const QString& folder, const ScanOptions& options = {},
                         const ScanProgress& progress = {},
                         const RecogniseNotice& recognising = {}) {
        return scanned(folder, options, progress, recognising).files;
    }
    // Whether the search ran to its end.
    bool find_duplicates(QList<FileItem>& files, const QString& target,
                         const ScanProgress& progress = {}, const KeepChoice& keep = {}) {
        return find_duplicates(files, SortTarget{target}, progress, keep);
    }
    bool find_duplicates(QList<FileItem>& files, const SortTarget& target,
                         const ScanProgress& progress = {}, const KeepChoice& keep = {}) {
        return session.find_duplicates(files, target, stop.get_token(), progress, keep) ==
               StepEnd::done;
    }
    SortResult run(const QList<FileItem>& files, const SortTarget& target,
                   const RunOptions& options = {}, const ClassifyProgress& progress = {},
                   const ByteProgress& bytes = {}) {
        return session.run(files, target, options, stop.get_token(), progress, bytes);
    }
    SortResult plan(const QList<FileItem>& files, const SortTarget& target,
                    const RunOptions& options = {}) const {
        return session.plan(files, target, options);
    }
    std::function<bool()> should_stop() const {
        return [token = stop.get_token()] { return token.stop_requested(); };
    }
};

// A run's options by its mode's name, "move" or "copy".
inline RunOptions mode_named(std::string_view mode) {
    return RunOptions{mode == "move" ? SortMode::move : SortMode::copy};
}

inline RunOptions copying(DuplicateChoice duplicates = DuplicateChoice::sort_as_usual) {
    return RunOptions{SortMode::copy, duplicates};
}
