#include "history.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <unordered_map>
#include <vector>

#include "file_ops.h"
#include "sorter.h"

using nlohmann::ordered_json;

namespace {

const QString JOURNAL_PATTERN = QStringLiteral("run-*.jsonl");

// A native path as JSON: its text, and its exact bytes where the text does not give them back.
void put_path(ordered_json& entry, const char* key, const NativePath& path) {
    const QString text = from_native(path);
    entry[key] = text.toStdString();
#ifndef Q_OS_WIN
    if (!QByteArrayView(path.data(), static_cast<qsizetype>(path.size())).isValidUtf8()) {
        entry[std::string(key) + "_bytes"] =
            QByteArray(path.data(), static_cast<qsizetype>(path.size())).toBase64().toStdString();
    }
#endif
}

NativePath get_path(const ordered_json& entry, const char* key) {
#ifndef Q_OS_WIN
    const std::string raw = std::string(key) + "_bytes";
    if (entry.contains(raw) && entry[raw].is_string()) {
        const QByteArray bytes =
            QByteArray::fromBase64(QByteArray::fromStdString(entry[raw].get<std::string>()));
        return NativePath(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
#endif
    if (!entry.contains(key) || !entry[key].is_string()) {
        return {};
    }
    return to_native(QString::fromStdString(entry[key].get<std::string>()));
}

// Appends JSON lines, each handed to the operating system at once.
class JournalFile : public RunJournal {
  public:
    explicit JournalFile(const QString& path) : file(path) {}

    bool open(QIODevice::OpenMode mode) { return file.open(mode | QIODevice::Unbuffered); }
    void close() { file.close(); }

    void write(const ordered_json& entry) {
        const std::string line = entry.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        file.write(line.data(), static_cast<qint64>(line.size()));
        file.write("\n", 1);
    }

    void record_attempt(const FileItem& item, const NativePath& source,
                        const NativePath& target) override {
        qint64 size = item.size;
        qint64 mtime = item.mtime_ns;
        if (mtime < 0) {
            file_status(source, size, mtime);
        }
        ordered_json entry = {{"kind", "file"}};
        put_path(entry, "source", source);
        put_path(entry, "target", target);
        entry["size"] = size;
        entry["mtime"] = mtime;
        write(entry);
    }

    void note_folder(const NativePath& folder) override {
        ordered_json entry = {{"kind", "folder"}};
        put_path(entry, "path", folder);
        write(entry);
    }

    void finish(bool stopped) override {
        write({{"kind", "end"}, {"state", stopped ? "stopped" : "finished"}});
    }

  private:
    QFile file;
};

struct FileEntry {
    NativePath source;
    NativePath target;
    qint64 size;
    qint64 mtime;
    int line;
};

struct Journal {
    RunSummary summary;
    std::vector<FileEntry> files;  // latest attempt per source, in run order
    std::vector<NativePath> folders;
    QSet<int> undone;  // lines of file entries already undone
    bool ended = false;
};

std::optional<Journal> read_journal(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    Journal journal;
    journal.summary.journal = path;
    std::unordered_map<NativePath, size_t> by_source;
    int line_number = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(1 << 20);
        const ordered_json entry = ordered_json::parse(line.cbegin(), line.cend(), nullptr, false);
        ++line_number;
        if (entry.is_discarded() || !entry.is_object() || !entry.contains("kind") ||
            !entry["kind"].is_string()) {
            continue;  // a line cut short by a kill
        }
        const std::string kind = entry["kind"].get<std::string>();
        if (kind == "run" && line_number == 1 &&
            entry.value("started", ordered_json()).is_string()) {
            journal.summary.started = QDateTime::fromString(
                QString::fromStdString(entry["started"].get<std::string>()), Qt::ISODate);
            journal.summary.move = entry.value("mode", "") == "move";
            journal.summary.target_dir = QString::fromStdString(entry.value("target_dir", ""));
        } else if (line_number == 1) {
            return std::nullopt;
        } else if (kind == "file" && entry.value("size", ordered_json()).is_number_integer() &&
                   entry.value("mtime", ordered_json()).is_number_integer()) {
            FileEntry file_entry{get_path(entry, "source"), get_path(entry, "target"),
                                 entry["size"].get<qint64>(), entry["mtime"].get<qint64>(),
                                 line_number};
            if (file_entry.source.empty() || file_entry.target.empty()) {
                continue;
            }
            const auto known = by_source.find(file_entry.source);
            if (known != by_source.end()) {
                journal.files[known->second] = file_entry;  // a clash made it try another name
            } else {
                by_source.emplace(file_entry.source, journal.files.size());
                journal.files.push_back(file_entry);
            }
        } else if (kind == "folder") {
            journal.folders.push_back(get_path(entry, "path"));
        } else if (kind == "end") {
            journal.ended = true;
        } else if (kind == "undone" && entry.value("line", ordered_json()).is_number_integer()) {
            journal.undone.insert(entry["line"].get<int>());
        }
    }
    if (line_number == 0 || !journal.summary.started.isValid()) {
        return std::nullopt;
    }
    journal.summary.file_count = static_cast<int>(journal.files.size());
    return journal;
}

QStringList journals_newest_first(const QString& folder) {
    return QDir(folder).entryList({JOURNAL_PATTERN}, QDir::Files, QDir::Name | QDir::Reversed);
}

}  // namespace

History::History(QString folder) : folder(std::move(folder)) {}

QString History::default_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/history");
}

std::unique_ptr<RunJournal> History::begin_run(SortMode mode, const QString& target_dir) {
    if (!QDir().mkpath(folder)) {
        return nullptr;
    }
    const QStringList old = journals_newest_first(folder);
    for (qsizetype i = KEPT_RUNS - 1; i < old.size(); ++i) {
        QFile::remove(folder + QLatin1Char('/') + old[i]);
    }
    const QDateTime now = QDateTime::currentDateTime();
    QString name;
    for (int n = 0; name.isEmpty() || QFile::exists(folder + QLatin1Char('/') + name); ++n) {
        name = QStringLiteral("run-%1-%2.jsonl")
                   .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmsszzz")))
                   .arg(n, 3, 10, QLatin1Char('0'));
    }
    auto journal = std::make_unique<JournalFile>(folder + QLatin1Char('/') + name);
    if (!journal->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return nullptr;
    }
    journal->write({{"kind", "run"},
                    {"started", now.toString(Qt::ISODateWithMs).toStdString()},
                    {"mode", mode == SortMode::move ? "move" : "copy"},
                    {"target_dir", target_dir.toStdString()}});
    return journal;
}

std::optional<RunSummary> History::latest_run() const {
    for (const QString& name : journals_newest_first(folder)) {
        const std::optional<Journal> journal = read_journal(folder + QLatin1Char('/') + name);
        if (journal && journal->summary.file_count > 0) {
            return journal->summary;
        }
    }
    return std::nullopt;
}

namespace {

bool unchanged(const NativePath& path, const FileEntry& entry) {
    qint64 size = 0;
    qint64 mtime = 0;
    return file_status(path, size, mtime) && size == entry.size && mtime == entry.mtime;
}

// Puts one file of the run back; the detail entry says what happened. Empty status: nothing to
// do (the run never got to the file).
DetailEntry undo_file(const FileEntry& entry, bool move, bool last_of_unfinished_run) {
    const QString name = from_native(native_file_name(entry.source));
    const auto skipped = [&](const QString& reason) {
        return DetailEntry{name, QStringLiteral("skipped"), reason};
    };
    if (same_file(entry.source, entry.target)) {
        return {};  // the file was already in place: the run left it there
    }
    if (!path_taken(entry.target)) {
        if (last_of_unfinished_run || (move && path_taken(entry.source))) {
            return {};
        }
        return skipped(QStringLiteral("文件已不在整理后的位置"));
    }
    if (!unchanged(entry.target, entry)) {
        return skipped(QStringLiteral("文件在整理后已被修改，未撤销"));
    }
    if (!move) {
        if (!path_taken(entry.source)) {
            return skipped(QStringLiteral("源文件已不存在，保留副本"));
        }
        const QString error = remove_file(entry.target);
        return error.isEmpty() ? DetailEntry{name, QStringLiteral("success"), {}}
                               : DetailEntry{name, QStringLiteral("fail"), error};
    }
    if (path_taken(entry.source)) {
        return skipped(QStringLiteral("原位置已有文件，未覆盖"));
    }
    const QString made = ensure_directory(native_parent(entry.source));
    if (!made.isEmpty()) {
        return {name, QStringLiteral("fail"), made};
    }
    const PlaceOutcome outcome = move_file_no_replace(entry.target, entry.source);
    if (outcome.status == PlaceStatus::target_exists) {
        return skipped(QStringLiteral("原位置已有文件，未覆盖"));
    }
    if (outcome.status != PlaceStatus::done) {
        return {name, QStringLiteral("fail"), outcome.error};
    }
    return {name, QStringLiteral("success"), {}};
}

}  // namespace

ClassificationResult History::undo_latest(const FileClassifier::ClassifyProgress& progress,
                                          const std::function<bool()>& should_stop) {
    ClassificationResult result{0, 0, 0, 0, {}};
    const std::optional<RunSummary> latest = latest_run();
    if (!latest) {
        return result;
    }
    Journal journal = *read_journal(latest->journal);
    JournalFile log(latest->journal);
    const bool logged = log.open(QIODevice::Append);
    const int total = static_cast<int>(journal.files.size());
    int position = 0;
    // Last placed first: a file the run placed over a name another file of the run had left.
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
        if (should_stop && should_stop()) {
            result.stopped = true;
            break;
        }
        ++position;
        if (journal.undone.contains(it->line)) {
            continue;
        }
        const bool last = !journal.ended && it == journal.files.rbegin();
        DetailEntry detail = undo_file(*it, journal.summary.move, last);
        if (detail.status.isEmpty()) {
            continue;
        }
        if (detail.status == QStringLiteral("success")) {
            ++result.success_count;
            result.total_size += it->size;
            if (logged) {
                log.write({{"kind", "undone"}, {"line", it->line}});
            }
        } else if (detail.status == QStringLiteral("fail")) {
            ++result.fail_count;
        } else {
            ++result.skipped_count;
        }
        result.details.append(detail);
        if (progress) {
            progress(position, total, detail.file);
        }
    }
    if (result.stopped) {
        return result;
    }
    for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) {
        remove_empty_directory(*it);
    }
    log.close();  // Windows removes no open file
    QFile::remove(latest->journal);
    return result;
}
