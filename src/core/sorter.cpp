#include "sorter.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include "file_ops.h"
#include "run_journal.h"

namespace {

QString join_shown(const QString& folder, const QString& name) {
    if (folder.isEmpty()) {
        return name;
    }
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator())) {
        return folder + name;
    }
    return folder + QDir::separator() + name;
}

// A folder or file name from a record must stay below the target folder.
bool stays_below(const QString& relative) {
    if (QDir::isAbsolutePath(relative) || relative.startsWith(QLatin1Char('/')) ||
        relative.startsWith(QLatin1Char('\\'))) {
        return false;
    }
    // A folder name from the rules is refused with a ".." between backslashes on every system,
    // so that rules written on one system never lead outside the target on another.
    QString unified = relative;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return !unified.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

bool is_single_name(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/'))
#ifdef Q_OS_WIN
           && !name.contains(QLatin1Char('\\'))
#endif
        ;
}

// One sorting run: what it knows per category folder is worked out once, not once per file.
class SortRun {
  public:
    SortRun(const QString& target_dir, bool move, RunJournal* journal)
        : target_dir(target_dir),
          target_native(to_native(target_dir)),
          move(move),
          journal(journal),
          success_text(move ? QStringLiteral("已移动到 %1") : QStringLiteral("已复制到 %1")) {}

    // Moves or copies one record's file; the detail entry tells what happened.
    DetailEntry place(const FileItem& item) {
        Folder& folder = folder_for(item.target_folder);
        if (!folder.problem.isEmpty()) {
            return fail(item, folder.problem);
        }
        if (!is_single_name(item.name)) {
            return fail(item, QStringLiteral("目标位置不在目标文件夹内，已拒绝: %1")
                                  .arg(join_shown(item.target_folder, item.name)));
        }
        QString error = ready(folder);
        if (!error.isEmpty()) {
            return fail(item, error);
        }
        const NativePath source = native_path_of(item);
        const NativePath name = item.native_path.empty() ? to_native_name(item.name)
                                                         : native_file_name(item.native_path);
        const NativePath wanted = native_join(folder.native, name);
#ifdef Q_OS_WIN
        // A rename to the same name in other letters would succeed on NTFS: it is the same file.
        if (same_file(source, wanted)) {
            return {item.name, QStringLiteral("skipped"), QStringLiteral("文件已在目标位置")};
        }
#endif
        FilePlacer placer(source, move);
        PlaceOutcome outcome = attempt(placer, item, source, wanted);
        if (outcome.folder_missing) {
            // The folder went away during the run: make it again and try once more.
            folder.created = false;
            error = ready(folder);
            if (!error.isEmpty()) {
                return fail(item, error);
            }
            outcome = attempt(placer, item, source, wanted);
        }
        if (outcome.status == PlaceStatus::target_exists && same_file(source, wanted)) {
            return {item.name, QStringLiteral("skipped"), QStringLiteral("文件已在目标位置")};
        }
        // Another file may appear under a free name before we take it: never replace it.
        for (int n = 1; outcome.status == PlaceStatus::target_exists; ++n) {
            const NativePath target = native_join(folder.native, native_clash_name(name, n));
            if (!path_taken(target)) {
                outcome = attempt(placer, item, source, target);
            }
        }
        if (outcome.status != PlaceStatus::done) {
            return fail(item, outcome.error);
        }
        return {item.name, QStringLiteral("success"), folder.success_message};
    }

  private:
    struct Folder {
        QString problem;  // why records may not go there
        bool created = false;
        NativePath native;
        QString success_message;
    };

    static DetailEntry fail(const FileItem& item, const QString& error) {
        return {item.name, QStringLiteral("fail"), error};
    }

    PlaceOutcome attempt(FilePlacer& placer, const FileItem& item, const NativePath& source,
                         const NativePath& target) {
        if (journal != nullptr) {
            journal->record_attempt(item, source, target);
        }
        return placer.place(target);
    }

    Folder& folder_for(const QString& target_folder) {
        auto found = folders.find(target_folder);
        if (found == folders.end()) {
            Folder folder;
            folder.problem = folder_name_problem(target_folder);
            if (folder.problem.isEmpty() && !stays_below(target_folder)) {
                folder.problem =
                    QStringLiteral("目标位置不在目标文件夹内，已拒绝: %1").arg(target_folder);
            }
            folder.native = native_join(target_native, to_native_name(target_folder));
            folder.success_message = success_text.arg(target_folder);
            found = folders.insert(target_folder, folder);
        }
        return *found;
    }

    // Creates the category folder once per run; a failure is tried again for the next file.
    QString ready(Folder& folder) {
        if (folder.created) {
            return {};
        }
        const bool existed = journal != nullptr && path_taken(folder.native);
        const QString error = ensure_directory(folder.native);
        folder.created = error.isEmpty();
        if (folder.created && journal != nullptr && !existed) {
            journal->note_folder(folder.native);
        }
        return error;
    }

    const QString target_dir;
    const NativePath target_native;
    const bool move;
    RunJournal* const journal;
    const QString success_text;
    QHash<QString, Folder> folders;
};

}  // namespace

NativePath native_path_of(const FileItem& item) {
    return item.native_path.empty() ? to_native(item.path) : item.native_path;
}

QString folder_name_problem(const QString& folder) {
#ifdef Q_OS_WIN
    static const QStringList reserved = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    const QString invalid = QStringLiteral("文件夹名称在 Windows 中无效: %1").arg(folder);
    for (const QString& part : folder.split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
        const QString stem = part.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
        if (part.isEmpty() || reserved.contains(stem) || part.endsWith(QLatin1Char('.')) ||
            part.endsWith(QLatin1Char(' '))) {
            return invalid;
        }
        for (const QChar c : part) {
            if (c.unicode() < 32 || QStringLiteral("<>:\"|?*").contains(c)) {
                return invalid;
            }
        }
    }
#else
    Q_UNUSED(folder);
#endif
    return {};
}

ClassificationResult sort_files(const QList<FileItem>& files, const QString& target_dir,
                                SortMode mode, const FileClassifier::ClassifyProgress& progress,
                                const SortHooks& hooks) {
    ClassificationResult result{0, 0, 0, 0, {}};
    SortRun run(target_dir, mode == SortMode::move, hooks.journal);
    const int total = static_cast<int>(files.size());
    result.details.reserve(total);
    int position = 0;
    for (const FileItem& item : files) {
        if (hooks.should_stop && hooks.should_stop()) {
            result.stopped = true;
            break;
        }
        ++position;
        DetailEntry detail = run.place(item);
        if (detail.status == QStringLiteral("skipped")) {
            ++result.skipped_count;
            result.details.append(std::move(detail));
            continue;  // nothing moved, nothing to report
        }
        if (detail.status == QStringLiteral("success")) {
            ++result.success_count;
            result.total_size += item.size;
        } else {
            ++result.fail_count;
        }
        result.details.append(std::move(detail));
        if (progress) {
            progress(position, total, item.name);
        }
    }
    return result;
}
