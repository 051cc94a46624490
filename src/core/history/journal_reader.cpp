// Reading a journal as a stream in bounded memory.
#include "history/journal_detail.h"
#include "history/journal_lines.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace journal_detail;

namespace {

// Calls take for every line of the file, read in pieces. Lines end at a line break or a NUL (a
// killed run leaves the unwritten rest of its mapping as NULs, and an undo appends after them);
// a line longer than any the program writes is passed over. take returns false to give up.
bool for_each_line(QFile& file, const std::function<bool(const char*, const char*)>& take) {
    constexpr qsizetype MAX_LINE = 1 << 20;
    std::vector<char> chunk(1 << 20);
    QByteArray line;
    bool overlong = false;
    while (true) {
        const qint64 got = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        // The unwritten rest of a killed run's mapping can be most of the file: skip it whole.
        static const std::vector<char> zeros(chunk.size(), '\0');
        if (line.isEmpty() &&
            std::memcmp(chunk.data(), zeros.data(), static_cast<size_t>(got)) == 0) {
            overlong = false;
            continue;
        }
        const char* at = chunk.data();
        const char* const end = at + got;
        while (at < end) {
            const char* stop = std::find_if(at, end, [](char c) { return c == '\n' || c == '\0'; });
            if (!overlong && line.size() + (stop - at) > MAX_LINE) {
                overlong = true;
                line.clear();
            }
            if (!overlong) {
                line.append(at, stop - at);
            }
            if (stop == end) {
                break;
            }
            if (!overlong && !line.isEmpty() && !take(line.cbegin(), line.cend())) {
                return false;
            }
            line.clear();
            overlong = false;
            at = stop + 1;
        }
    }
    return overlong || line.isEmpty() || take(line.cbegin(), line.cend());
}

class JournalReader {
  public:
    JournalReader(const QString& path, bool with_paths) : with_paths(with_paths) {
        contents.summary.journal = path;
    }

    // One line; false when the first names no run of this format.
    bool take(const char* begin, const char* end) {
        if (has_header && begin != end && *begin == '[') {
            if (entry_line.parse(begin, end)) {
                take_entry_line(entry_line);
            }
            return true;  // a damaged line is passed over
        }
        const ordered_json line = ordered_json::parse(begin, end, nullptr, false);
        if (!has_header) {
            has_header = !line.is_discarded() && take_header(line);
            return has_header;
        }
        if (line.is_object() && line.value("kind", ordered_json()) == "undo") {
            contents.temporary_prefixes.push_back(line.value("temporary_prefix", ""));
        } else if (line.is_object() && line.value("kind", ordered_json()) == "number") {
            take_number(line.value("id", ordered_json()), true);
        }
        return true;
    }

    std::optional<JournalContents> finish() {
        if (!has_header) {
            return std::nullopt;
        }
        int left = 0;
        int placed = 0;
        bool uncertain = false;
        bool undone_some = false;  // an undo put some back or noted why it did not
        for (size_t i = 0; i < states.size(); ++i) {
            const State state = states[i];
            undone_some = undone_some || state.resolved || state.noted;
            left += state.outcome == EntryOutcome::placed && !state.resolved ? 1 : 0;
            placed += state.outcome == EntryOutcome::placed ? 1 : 0;
            uncertain = uncertain || (state.outcome == EntryOutcome::unknown && !state.resolved);
            if (with_paths) {
                contents.entries[i].outcome = state.outcome;
                contents.entries[i].resolved = state.resolved;
            }
        }
        // A killed run may have placed the one file it was at without saying so.
        contents.summary.file_count = left + (uncertain && !contents.ended ? 1 : 0);
        contents.summary.placed_count = std::max(placed, contents.summary.file_count);
        contents.summary.state = contents.summary.file_count == 0 ? RunState::undone
                                 : undone_some || contents.summary.file_count < placed
                                     ? RunState::partly_undone
                                     : RunState::undoable;
        return std::move(contents);
    }

    const JournalHeader& header() const { return contents.header; }

    // Room for the entries a journal of this size holds at most, about: a line of a file takes a
    // hundred bytes and more, and reading 100,000 entries into a growing list moved each twice.
    // Room never written to is never given memory by the system.
    void expect_bytes(qint64 size) {
        if (with_paths) {
            contents.entries.reserve(static_cast<size_t>(size / 100));
        }
    }

  private:
    bool take_header(const ordered_json& line) {
        if (!line.is_object() || line.value("kind", ordered_json()) != "run" ||
            !line.value("started", ordered_json()).is_string()) {
            return false;
        }
        const ordered_json format = line.value("format", ordered_json());
        if (format != 2 && format != JOURNAL_FORMAT) {
            return false;
        }
        JournalHeader& header = contents.header;
        header.format = format.get<int>();
        take_number(line.value("id", ordered_json()), false);
        header.started = QDateTime::fromString(
            QString::fromStdString(line["started"].get<std::string>()), Qt::ISODateWithMs);
        header.move = line.value("mode", "") == "move";
        header.source_dir = path_from(line.value("source_dir", ordered_json()));
        header.target_dir = path_from(line.value("target_dir", ordered_json()));
        contents.temporary_prefixes.push_back(line.value("temporary_prefix", ""));
        RunSummary& summary = contents.summary;
        summary.started = header.started;
        summary.move = header.move;
        header.target_text = QString::fromStdString(line.value("target_text", ""));
        header.kind = kind_of(line.value("run_kind", ""));
        // Journals from before runs noted their style, or naming one this build does not know:
        // the number suffixes, the only names looked for before (a file found there is taken
        // back only when its identity is the run's file).
        header.clash = clash_style_of_key(QString::fromStdString(line.value("clash", "")))
                           .value_or(ClashStyle::number_suffix);
        summary.kind = header.kind;
        const ordered_json renames = line.value("renames", ordered_json());
        header.renames = renames.is_boolean() && renames.get<bool>();
        summary.renamed = header.renames;
        summary.target_dir =
            header.target_text.isEmpty() ? from_native(header.target_dir) : header.target_text;
        summary.source_dir = QDir::fromNativeSeparators(from_native(header.source_dir));
        return header.started.isValid() && !header.source_dir.empty() && !header.target_dir.empty();
    }

    // The run's number from the first line; or, in a journal of an earlier version, the one
    // noted since (the first one stands).
    void take_number(const ordered_json& id, bool noted) {
        const int number =
            id.is_number_integer() && id.get<qint64>() > 0 && id.get<qint64>() <= MAX_RUN_ID
                ? static_cast<int>(id.get<qint64>())
                : 0;
        if (!noted) {
            contents.header.id = number;
            contents.summary.id = number;
        } else if (contents.header.id == 0 && contents.header.noted_id == 0) {
            contents.header.noted_id = number;
        }
    }

    // What every entry needs for the count, kept compact: a journal of millions of entries is
    // counted in a few megabytes.
    struct State {
        EntryOutcome outcome = EntryOutcome::unknown;
        bool resolved = false;
        bool noted = false;  // an undo said why it left it
    };

    // The entry a line names; nothing for a number no attempt had.
    std::optional<size_t> entry_at(std::optional<qint64> number) const {
        if (!number || *number < 0 || *number >= static_cast<qint64>(states.size())) {
            return std::nullopt;
        }
        return static_cast<size_t>(*number);
    }

    void take_entry_line(const LineReader& line) {
        const std::string_view kind = line.kind();
        if (line.size() < 2) {
            return;
        }
        if (kind == "a") {
            take_attempt(line);
            return;
        }
        if (kind == "d") {
            if (with_paths) {
                contents.folders.push_back(line.path(1));
            }
            return;
        }
        if (kind == "r") {
            ++contents.summary.removed_folders;
            const std::optional<qint64> mtime = line.number(2);
            if (with_paths && mtime) {
                RemovedFolder removed{line.path(1), {}, false};
                removed.facts.mtime_ns = *mtime;
                const std::optional<qint64> mode = line.number(3);
                const std::optional<qint64> owner = line.number(4);
                const std::optional<qint64> group = line.number(5);
                if (mode && owner && group) {  // journals of earlier versions kept the time alone
                    removed.facts.mode = static_cast<quint32>(*mode);
                    removed.facts.owner = static_cast<quint32>(*owner);
                    removed.facts.group = static_cast<quint32>(*group);
                    removed.with_owner = true;
                }
                contents.removed_folders.push_back(std::move(removed));
            }
            return;
        }
        if (kind == "e") {
            contents.ended = true;
            return;
        }
        if (kind == "g") {
            if (const std::optional<qint64> time = line.number(1); time && with_paths) {
                for (size_t i = first_without_group; i < contents.entries.size(); ++i) {
                    contents.entries[i].group_time_ns = *time;
                }
            }
            first_without_group = states.size();
            return;
        }
        const std::optional<size_t> at = entry_at(line.number(1));
        if (!at) {
            return;
        }
        State& state = states[*at];
        JournalEntry* entry = with_paths ? &contents.entries[*at] : nullptr;
        if (kind == "p") {
            state.outcome = EntryOutcome::placed;
            if (entry != nullptr) {
                entry->placed_copy = line.identity(2);
            }
        } else if (kind == "h" && line.size() == 3) {
            state.outcome = EntryOutcome::placed;
            if (entry != nullptr) {
                entry->trash_place = line.path(2);
            }
        } else if (kind == "x") {
            state.outcome = EntryOutcome::not_placed;
        } else if (kind == "u" && line.size() == 2) {
            state.resolved = true;
        } else if (entry != nullptr && kind == "b") {
            entry->back = line.identity(2);
        } else if (kind == "k" && line.size() >= 3) {
            state.noted = true;
            if (entry != nullptr) {
                entry->left = undo_left_of(line.text(2));
                entry->left_error = QString::fromUtf8(line.text(3));
            }
        } else if (const std::optional<size_t> last =
                       kind == "u" && line.size() == 3 ? entry_at(line.number(2)) : std::nullopt) {
            for (size_t i = *at; i <= *last; ++i) {
                states[i].resolved = true;
            }
        } else if (entry != nullptr && kind == "t" && line.size() == 3) {
            entry->retried = line.path(2);
        } else if (entry != nullptr && kind == "s") {
            entry->staged_copy = line.identity(2);
            entry->staged_source = line.identity(7);
        }
    }

    // Attempts are numbered in order. A damaged one leaves a gap: its number stays taken (by
    // an entry with no paths, which undo reports as damaged should it turn out placed).
    void take_attempt(const LineReader& line) {
        constexpr qint64 MAX_GAP = 1000;
        const std::optional<FileIdentity> identity = line.identity(4);
        const qint64 next = static_cast<qint64>(states.size());
        const std::optional<qint64> number = line.number(1);
        // Format 2: the header's mode for every entry; format 3: the entry's operation and group.
        const bool own_operation = contents.header.format >= 3;
        const std::optional<FileOperation> operation = own_operation ? operation_of(line.text(9))
                                                       : contents.header.move
                                                           ? FileOperation::moved
                                                           : FileOperation::copied;
        const std::optional<qint64> group = own_operation ? line.number(10) : qint64(-1);
        if (line.size() != (own_operation ? 11 : 9) || !number || !identity || !operation ||
            !group || *group < -1 || *group > std::numeric_limits<int>::max()) {
            return;
        }
        if (*number < next || *number - next > MAX_GAP) {
            return;
        }
        while (static_cast<qint64>(states.size()) < *number) {
            states.push_back({EntryOutcome::not_placed, false});
            if (with_paths) {
                contents.entries.emplace_back();
            }
        }
        states.push_back({});
        if (with_paths) {
            JournalEntry entry;
            entry.source = line.path(2);
            entry.wanted = line.path(3);
            entry.source_identity = *identity;
            entry.operation = *operation;
            entry.group = static_cast<int>(*group);
            contents.entries.push_back(std::move(entry));
        }
    }

    const bool with_paths;
    bool has_header = false;
    JournalContents contents;
    std::vector<State> states;
    size_t first_without_group = 0;
    LineReader entry_line;  // reused: its memory stays for the next line
};

}  // namespace

namespace journal_detail {

// The reasons as an undo's notes name them, in UndoLeft's order from gone on.
constexpr std::string_view LEFT_KEYS[] = {
    "gone",    "changed", "original_taken", "source_gone", "source_changed", "source_linked",
    "damaged", "failed",  "folder_linked",  "companion",   "trash_emptied"};

const char* undo_left_key(UndoLeft why) {
    const auto at = static_cast<size_t>(why) - 1;
    return why == UndoLeft::none ? "" : LEFT_KEYS[at].data();
}

UndoLeft undo_left_of(std::string_view key) {
    for (size_t i = 0; i < std::size(LEFT_KEYS); ++i) {
        if (LEFT_KEYS[i] == key) {
            return static_cast<UndoLeft>(i + 1);
        }
    }
    return UndoLeft::failed;  // a reason of a later version: it stays, without words
}

}  // namespace journal_detail

QString undo_left_text(UndoLeft why, const QString& error) {
    switch (why) {
        case UndoLeft::none:
            break;
        case UndoLeft::gone:
            return QStringLiteral("文件已不在整理后的位置");
        case UndoLeft::changed:
            return QStringLiteral("文件在整理后已被修改，未撤销");
        case UndoLeft::original_taken:
            return QStringLiteral("原位置已有文件，未覆盖");
        case UndoLeft::source_gone:
            return QStringLiteral("源文件已不存在，保留副本");
        case UndoLeft::source_changed:
            return QStringLiteral("源文件已修改，保留副本");
        case UndoLeft::source_linked:
            return QStringLiteral("源文件已被替换为链接，保留副本");
        case UndoLeft::damaged:
            return QStringLiteral("记录已损坏，未撤销");
        case UndoLeft::failed:
        case UndoLeft::companion:
            return error;
        case UndoLeft::folder_linked:
            return QStringLiteral("原文件夹已被替换为链接，未撤销");
        case UndoLeft::trash_emptied:
            return QStringLiteral("已从回收站中清除，无法撤销");
    }
    return {};
}

QString companion_left_text(const QString& name, const QString& reason) {
    return QStringLiteral("同组文件 %1 无法撤销：%2").arg(name, reason);
}

bool copy_kept_for(UndoLeft why) {
    return why == UndoLeft::changed || why == UndoLeft::source_gone ||
           why == UndoLeft::source_changed || why == UndoLeft::source_linked;
}

std::optional<JournalContents> read_journal(const QString& path, bool with_paths) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_JOURNAL_SIZE ||
            held_by_other(file, LockRegion::run)) {
            return std::nullopt;
        }
        JournalReader reader(path, with_paths);
        reader.expect_bytes(file.size());
        if (!for_each_line(file, [&](const char* begin, const char* end) {
                return reader.take(begin, end);
            })) {
            return std::nullopt;
        }
        return reader.finish();
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory, say: a journal never ends the program
    }
}

std::optional<JournalHeader> read_journal_header(const QString& path) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QByteArray first = file.readLine(1 << 16);
        JournalReader reader(path, false);
        if (first.isEmpty() ||
            !reader.take(first.cbegin(), first.cend() - (first.endsWith('\n') ? 1 : 0))) {
            return std::nullopt;
        }
        return reader.header();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString retired_journal_path(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (!name.startsWith(QLatin1String("run-"))) {
        return {};
    }
    return path.left(slash + 1) + QStringLiteral("undone-") + name.mid(4);
}

JournalUse journal_use(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return JournalUse::free;
    }
    return held_by_other(file, LockRegion::run)    ? JournalUse::running
           : held_by_other(file, LockRegion::undo) ? JournalUse::undoing
                                                   : JournalUse::free;
}

bool journal_in_use(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           (held_by_other(file, LockRegion::run) || held_by_other(file, LockRegion::undo));
}
