#include "run_report.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/history/history.h"
#include "core/platform/console.h"
#include "core/platform/size_text.h"
#include "core/platform/system_error.h"

using nlohmann::ordered_json;

namespace {

// Result lines go out in large pieces: a write per line would cost a system call per file.
class Printed {
  public:
    // Catches lines still pending when the program ends without flush_out, as after an exception.
    // A failure here can no longer change the exit status.
    ~Printed() { flush(); }

    void line(const QString& text) {
        pending += text;
        pending += QLatin1Char('\n');
        // Counts UTF-16 units, not bytes: with lines of 100 characters plus the line end, the
        // 649th brings the buffer to 65549 and over the limit of 65536.
        if (pending.size() >= 1 << 16) {
            flush();
        }
    }

    // Without indentation each value stays on one line. Chinese is written as it is, and invalid
    // UTF-8 becomes U+FFFD, where the default handler would throw.
    void json(const ordered_json& value) {
        line(QString::fromStdString(
            value.dump(-1, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace)));
    }

    void flush() {
        if (!pending.isEmpty()) {
            // The write comes first in the condition, so it is tried even after an earlier
            // failure; just the first reason is kept. errno is read before another call can change
            // it.
            if (!write_text(stdout, pending) && error.isEmpty()) {
                error = errno_text(errno);
            }
            // Cleared after a failed write too, or the text would be written again and the buffer
            // would keep growing.
            pending.clear();
        }
    }

    // Why some output could not be written; empty while all of it was.
    const QString& failure() const { return error; }

  private:
    QString pending;
    QString error;
};

Printed printed;

// Paths below a folder shown relative to it, any other as it is. The folder's prefix is worked
// out once per run, not once per file.
class RelativeTo {
  public:
    explicit RelativeTo(const QString& folder) : prefix(QDir::fromNativeSeparators(folder)) {
        // The closing slash keeps a neighbour out: with folder /a/b, /a/b/c/x is shown as c/x, but
        // /a/bc/x stays whole. A root already ends with one.
        if (!prefix.endsWith(QLatin1Char('/'))) {
            prefix += QLatin1Char('/');
        }
    }

    QString shown(const QString& path) const {
#ifdef Q_OS_WIN
        constexpr Qt::CaseSensitivity NAMES = Qt::CaseInsensitive;
#else
        constexpr Qt::CaseSensitivity NAMES = Qt::CaseSensitive;
#endif
        // Both sides are compared with forward slashes, whatever form the caller used, and turned
        // back for display.
        const QString unified = QDir::fromNativeSeparators(path);
        return QDir::toNativeSeparators(
            unified.startsWith(prefix, NAMES) ? unified.mid(prefix.size()) : unified);
    }

  private:
    QString prefix;
};

// placed and planned differ in the text lines only; in JSON both are "success", and the summary's
// dry_run tells them apart.
enum class Kind { placed, planned, failed, skipped };

// How a run's summary begins: a plan tells what would happen, a stopped run says so first.
enum class Ending { done, planned, stopped };

// A plan stays a plan even if it was stopped.
Ending ending_of(const ClassificationResult& result, bool planned) {
    return planned ? Ending::planned : result.stopped ? Ending::stopped : Ending::done;
}

struct ReportedFile {
    QString source;
    QString target;
    Kind kind;
    QString reason;
    const Decided* decided = nullptr;  // a plan's: why the file goes there
    QString rule = {};                 // the rule's words as shown
};

QString date_text(const Decided& decided) {
    return decided.date ? QStringLiteral("%1（%2）")
                              .arg(decided.date->date.toString(Qt::ISODate),
                                   text_of(DATE_SOURCES, decided.date->source))
                        : QString();
}

struct Totals {
    int success = 0;
    int failed = 0;
    int skipped = 0;
    qint64 size = 0;
};

QString json_status(Kind kind) {
    switch (kind) {
        case Kind::placed:
        case Kind::planned:
            return QStringLiteral("success");
        case Kind::failed:
            return QStringLiteral("failed");
        case Kind::skipped:
            // Leaves the switch for the return below it, so the function also ends with a value
            // for a number outside the enum.
            break;
    }
    return QStringLiteral("skipped");
}

// The number of the run the records are of, for --json's "id"; 0 for none (a dry run).
int current_run_id = 0;

// An id of 0 or less becomes null, so a script can't mistake it for a run's number.
nlohmann::ordered_json run_id_value() {
    return current_run_id > 0 ? ordered_json(current_run_id) : ordered_json();
}

// The files a run failed, for its summary; the first FAILURES_NAMED are named there.
QStringList failed_files;
constexpr qsizetype FAILURES_NAMED = 10;

void report(const ReportedFile& outcome, bool json) {
    if (outcome.kind == Kind::failed) {
        // A failure is told on standard error too, where a script's log of errors looks.
        print_error(
            QStringLiteral("❌ %1: %2").arg(shown_text(outcome.source), shown_text(outcome.reason)));
        failed_files.append(shown_text(outcome.source));
    }
    if (json) {
        ordered_json line = ordered_json::object();
        line["id"] = run_id_value();
        line["source"] = outcome.source.toStdString();
        line["target"] = outcome.target.toStdString();
        line["status"] = json_status(outcome.kind).toStdString();
        line["reason"] = outcome.reason.toStdString();
        if (outcome.decided != nullptr) {
            const std::optional<FileDate>& date = outcome.decided->date;
            line["rule"] = outcome.rule.toStdString();
            line["date"] = date ? ordered_json(date->date.toString(Qt::ISODate).toStdString())
                                : ordered_json();
            line["date_source"] =
                date ? ordered_json(word_of(DATE_SOURCES, date->source).key) : ordered_json();
        }
        printed.json(line);
        return;
    }
    const QString source = shown_text(outcome.source);
    const QString target = shown_text(outcome.target);
    const QString reason = shown_text(outcome.reason);
    switch (outcome.kind) {
        case Kind::placed:
            printed.line(!target.isEmpty()  ? QStringLiteral("✅ %1 → %2").arg(source, target)
                         : reason.isEmpty() ? QStringLiteral("✅ %1").arg(source)
                                            : QStringLiteral("✅ %1: %2").arg(source, reason));
            return;
        case Kind::planned: {
            QString line = target.isEmpty() && !reason.isEmpty()
                               ? QStringLiteral("→ %1: %2").arg(source, reason)
                               : QStringLiteral("→ %1 → %2").arg(source, target);
            if (outcome.decided != nullptr && !outcome.rule.isEmpty()) {
                line += QStringLiteral("  · 依据：%1").arg(shown_text(outcome.rule));
                if (const QString date = date_text(*outcome.decided); !date.isEmpty()) {
                    line += QStringLiteral(" · 日期：%1").arg(date);
                }
            }
            printed.line(line);
            return;
        }
        case Kind::failed:
            printed.line(QStringLiteral("❌ %1: %2").arg(source, reason));
            return;
        case Kind::skipped:
            printed.line(QStringLiteral("⏭️ %1: %2").arg(source, reason));
            return;
    }
}

int finish(const Totals& totals, bool json, Ending ending = Ending::done,
           const QStringList& removed_folders = {}) {
    if (json) {
        ordered_json summary = ordered_json::object();
        summary["id"] = run_id_value();
        summary["success"] = totals.success;
        summary["failed"] = totals.failed;
        summary["skipped"] = totals.skipped;
        summary["total_size"] = totals.size;
        if (!removed_folders.isEmpty()) {
            ordered_json folders = ordered_json::array();
            for (const QString& folder : removed_folders) {
                folders.push_back(folder.toStdString());
            }
            summary["removed_folders"] = std::move(folders);
        }
        if (ending != Ending::done) {
            summary[ending == Ending::planned ? "dry_run" : "stopped"] = true;
        }
        printed.json(ordered_json{{"summary", summary}});
    } else if (ending == Ending::planned) {
        for (const QString& folder : removed_folders) {
            printed.line(QStringLiteral("→ 将删除空文件夹：%1").arg(shown_text(folder)));
        }
        // Files the run will fail are counted only where there are any.
        const QString failing =
            totals.failed > 0 ? QStringLiteral("将失败 %1 个，").arg(totals.failed) : QString();
        printed.line(QStringLiteral("将整理 %1 个，%2跳过 %3 个，共 %4")
                         .arg(totals.success)
                         .arg(failing)
                         .arg(totals.skipped)
                         .arg(size_text(static_cast<double>(totals.size))));
    } else {
        if (!removed_folders.isEmpty()) {
            printed.line(QStringLiteral("删除了 %1 个空文件夹").arg(removed_folders.size()));
        }
        printed.line((ending == Ending::stopped ? QStringLiteral("已停止：") : QString()) +
                     QStringLiteral("成功 %1，失败 %2，跳过 %3，处理文件总大小: %4")
                         .arg(totals.success)
                         .arg(totals.failed)
                         .arg(totals.skipped)
                         .arg(size_text(static_cast<double>(totals.size))));
        if (!failed_files.isEmpty() && ending != Ending::planned) {
            QString named = failed_files.mid(0, FAILURES_NAMED).join(QStringLiteral("、"));
            if (failed_files.size() > FAILURES_NAMED) {
                named += QStringLiteral(" 等 %1 个").arg(failed_files.size());
            }
            printed.line(QStringLiteral("失败的文件：%1").arg(named));
        }
    }
    failed_files.clear();
    printed.flush();
    return totals.failed > 0 ? EXIT_FAILED_FILES : 0;
}

Totals add_result(const ClassificationResult& result) {
    return {result.success_count, result.fail_count, result.skipped_count, result.total_size};
}

Kind kind_of(const DetailEntry& detail, bool planned) {
    // planned matters for successes alone; a file that a plan expects to fail or skip gets the
    // same kind as in a real run.
    if (outcome_of(detail) == Outcome::success) {
        return planned ? Kind::planned : Kind::placed;
    }
    return outcome_of(detail) == Outcome::skipped ? Kind::skipped : Kind::failed;
}

}  // namespace

QString shown_text(const QString& text) {
    const auto plain = [](QChar c) {
        const QChar::Category category = c.category();
        return category != QChar::Other_Control && category != QChar::Separator_Line &&
               category != QChar::Separator_Paragraph;
    };
    if (std::all_of(text.begin(), text.end(), plain)) {
        return text;  // nearly every name: no copy
    }
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (plain(c)) {
            shown += c;
        } else if (c == QLatin1Char('\n')) {
            shown += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\r')) {
            shown += QStringLiteral("\\r");
        } else if (c == QLatin1Char('\t')) {
            shown += QStringLiteral("\\t");
        } else if (c.unicode() < 0x100) {
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return shown;
}

int report_run(const ClassificationResult& result, const QList<FileItem>& files,
               const QString& folder, bool planned, bool json, const std::vector<Decided>& decided,
               DuplicateChoice duplicates, SimilarChoice similar) {
    const RelativeTo below_folder(folder);
    // Details come in the order of the records, one for each record handled.
    qsizetype next = 0;
    for (const DetailEntry& detail : result.details) {
        while (next < files.size() && files[next].path != detail.path) {
            ++next;
        }
        const Decided* why = next < files.size() && static_cast<size_t>(next) < decided.size()
                                 ? &decided[static_cast<size_t>(next)]
                                 : nullptr;
        const FileItem* item = next < files.size() ? &files[next++] : nullptr;
        const QString source = item != nullptr ? below_folder.shown(item->path) : detail.file;
        const bool success = outcome_of(detail) == Outcome::success;
        QString placed;
        if (item != nullptr && success && !detail.trashed) {
            // The category folder is a relative path below the target (the sorter refuses others).
            placed = detail.placed_folder.isEmpty() ? item->target_folder : detail.placed_folder;
            if (!placed.endsWith(QLatin1Char('/'))) {
                placed += QLatin1Char('/');
            }
            placed = QDir::toNativeSeparators(
                placed + (detail.placed_name.isEmpty() ? item->name : detail.placed_name));
        }
        QString rule = why != nullptr ? why->rule : QString();
        if (why != nullptr && item != nullptr && duplicates != DuplicateChoice::sort_as_usual &&
            !item->duplicate_of().isEmpty()) {
            rule = QStringLiteral("重复文件（与 %1 内容相同）")
                       .arg(kept_file_text(item->path, item->duplicate_of()));
        } else if (why != nullptr && item != nullptr) {
            const QString looks = similar_reason(*item, similar, duplicates);
            rule = looks.isEmpty() ? rule : looks;
        }
        // A duplicate put into the trash went nowhere below the target: its words say so.
        const bool told = !success || detail.trashed;
        report({source, placed, kind_of(detail, planned), told ? detail.message : QString(), why,
                rule},
               json);
    }
    return finish(add_result(result), json, ending_of(result, planned), result.removed_folders);
}

void print_out(const QString& line) {
    printed.line(line);
}

void print_out(const ordered_json& value) {
    printed.json(value);
}

// The error is never reset, so a failure in an earlier flush is told here even if the last write
// went well.
QString flush_out() {
    printed.flush();
    return printed.failure();
}

// Stays in force until it is set again, for the records and for the summary.
void report_run_id(int id) {
    current_run_id = id;
}

int report_undo(const std::vector<UndoneRun>& undone, int id, bool json) {
    Totals totals;
    bool stopped = false;
    for (const UndoneRun& run : undone) {
        // Each record carries the id of the run it belongs to, which differs from the requested
        // one when later runs are undone as well.
        current_run_id = run.run.id;
        // A single run needs no heading here, as undo_command has already printed one.
        if (!json && undone.size() > 1) {
            printed.line(run.run.id == id
                             ? QStringLiteral("%1：").arg(run_number_text(id))
                             : QStringLiteral("先撤销 %1（%2）")
                                   .arg(run_number_text(run.run.id), run_heading(run.run)));
        }
        for (const DetailEntry& detail : run.result.details) {
            const Kind kind = kind_of(detail, /*planned=*/false);
            report({detail.file, {}, kind, kind == Kind::placed ? QString() : detail.message},
                   json);
        }
        const Totals added = add_result(run.result);
        // Adds up all the runs, so one failed file in any of them decides the exit status.
        totals = {totals.success + added.success, totals.failed + added.failed,
                  totals.skipped + added.skipped, totals.size + added.size};
        stopped = stopped || run.result.stopped;
    }
    // The summary is told under the run that was asked for, not the last one in the list.
    current_run_id = id;
    return finish(totals, json, stopped ? Ending::stopped : Ending::done);
}

// For a summary without files; failed_files is empty then, so no names are printed.
int report_summary(int success, int failed, int skipped, qint64 size, bool json) {
    return finish({success, failed, skipped, size}, json);
}
