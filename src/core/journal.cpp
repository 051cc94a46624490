/*
 * Writes a run's journal as JSON lines into a file mapped into memory, and reads such a file back
 * into the entries an undo works from. start_journal() creates the file and puts the "run" line
 * first, because take_line() accepts a journal only by that line. Each later line goes through
 * line_of() and put(), which enlarges the mapping when it is full and stops for good after a
 * failure. In reading, journal_text() cuts off the unwritten rest, and take_line() sorts each
 * parsed line into JournalContents. An entry's line number, counted from 1, is its identity for
 * UndoMarks.
 */
#include "journal.h"

#include <QByteArrayView>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cstring>
#include <unordered_map>

#include "file_ops.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/mman.h>
#endif

using nlohmann::ordered_json;

namespace {

// Whether utf8() keeps the path without loss. Outside Windows a file name can be any bytes, so
// this has to be tested for each path.
bool exact_text(const NativePath& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return true;
#else
    return QByteArrayView(path.data(), static_cast<qsizetype>(path.size())).isValidUtf8();
#endif
}

// For a path that is not exact the result is only a readable form; put_path() then stores the real
// bytes beside it.
std::string utf8(const NativePath& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path).toStdString();
#else
    return exact_text(path) ? path : from_native(path).toStdString();
#endif
}

// A path as JSON in an object: its text, and its exact bytes where the text does not give them
// back (a name that is no UTF-8).
void put_path(ordered_json& entry, const char* key, const NativePath& path) {
    entry[key] = utf8(path);
    if (!exact_text(path)) {
        entry[std::string(key) + "_bytes"] =
            QByteArray(reinterpret_cast<const char*>(path.data()),
                       static_cast<qsizetype>(path.size() * sizeof(NativeChar)))
                .toBase64()
                .toStdString();
    }
}

NativePath from_text(const ordered_json& value) {
    if (!value.is_string()) {
        return {};
    }
#ifdef Q_OS_WIN
    return to_native(QString::fromStdString(value.get_ref<const std::string&>()));
#else
    return value.get<std::string>();  // the path's own bytes: the journal wrote them as text
#endif
}

// The exact bytes win over the text: for "source" this looks for "source_bytes" first. An absent
// key gives an empty path, which take_line() refuses for a file entry.
NativePath get_path(const ordered_json& entry, const char* key) {
    const std::string raw = std::string(key) + "_bytes";
    if (entry.contains(raw) && entry[raw].is_string()) {
        const QByteArray bytes =
            QByteArray::fromBase64(QByteArray::fromStdString(entry[raw].get<std::string>()));
        // The stored length is in bytes, so it is divided by the character size, the reverse of
        // the multiplication in put_path().
        return NativePath(reinterpret_cast<const NativeChar*>(bytes.constData()),
                          static_cast<size_t>(bytes.size()) / sizeof(NativeChar));
    }
    return entry.contains(key) ? from_text(entry[key]) : NativePath();
}

// The compact dump escapes line breaks inside strings, so the added one is the only one and ends
// the entry. Invalid UTF-8 is replaced, where the default handler would throw. read_summary()
// searches for the exact spacing this produces.
std::string line_of(const ordered_json& entry) {
    std::string line = entry.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    line.push_back('\n');
    return line;
}

// The journal of a run in a shared mapping of its file, grown as needed; the file is cut to
// what was written when the journal is closed. Space is reserved before it is mapped, so a full
// disk stops the journal instead of the program.
class MappedJournal : public RunJournal {
  public:
    explicit MappedJournal(const QString& path) : file(path) {}

    // The mapping goes first, since Windows does not shrink a file that is still mapped. The
    // resize then drops the zeros after the last written line.
    ~MappedJournal() override {
        unmap();
        file.resize(used);
    }

    // NewOnly makes the open fail on an existing file, so an earlier journal is not overwritten.
    // The first mapping is 1 MiB.
    bool open() { return file.open(QIODevice::ReadWrite | QIODevice::NewOnly) && grow(1 << 20); }

    void put(const std::string& line) {
        const qint64 size = static_cast<qint64>(line.size());
        // A line is written whole or not at all, and one failure refuses all later lines, so the
        // journal has no gap in its middle. With 1,048,500 bytes used of 1,048,576, a line of 100
        // bytes needs 1,048,600 and makes the mapping grow to 2 MiB first.
        if (broken || (used + size > capacity && !grow(used + size))) {
            broken = true;
            return;
        }
        std::memcpy(base + used, line.data(), line.size());
        used += size;
    }

    void record_attempt(const FileItem& item, const NativePath& source,
                        const NativePath& target) override {
        qint64 size = item.size;
        qint64 mtime = item.mtime_ns;
        // A negative time means the item carries none; size and time are then both looked up at
        // the source, before the line is written.
        if (mtime < 0) {
            file_status(source, size, mtime);
        }
        // The short array form has no room for exact bytes, so one inexact path is enough to need
        // the object form.
        if (!exact_text(source) || !exact_text(target)) {
            ordered_json entry = {{"kind", "file"}};
            put_path(entry, "source", source);
            put_path(entry, "target", target);
            entry["size"] = size;
            entry["mtime"] = mtime;
            put(line_of(entry));
            return;
        }
        // The common entry, kept short and its JSON value reused: one per file of the run.
        entry[1].get_ref<std::string&>() = utf8(source);
        entry[2].get_ref<std::string&>() = utf8(target);
        entry[3] = size;
        entry[4] = mtime;
        put(line_of(entry));
    }

    void note_folder(const NativePath& folder) override {
        ordered_json line = {{"kind", "folder"}};
        put_path(line, "path", folder);
        put(line_of(line));
    }

    void finish(bool stopped) override {
        put(line_of({{"kind", "end"}, {"state", stopped ? "stopped" : "finished"}}));
    }

    bool failed() const override { return broken; }

  private:
    // Needs capacity as it was when the mapping was made, so it must run before capacity changes.
    // A second call does nothing.
    void unmap() {
        if (base == nullptr) {
            return;
        }
#ifdef Q_OS_WIN
        file.unmap(base);
#else
        ::munmap(base, static_cast<size_t>(capacity));
#endif
        base = nullptr;
    }

    // Doubles the size until the needed bytes fit: from 1 MiB with 5 MiB needed it tries 2, 4 and
    // takes 8. The old mapping is gone even when this fails, leaving base null; put() then sets
    // broken and does not write through it again.
    bool grow(qint64 needed) {
        unmap();
        qint64 wanted = std::max<qint64>(capacity * 2, 1 << 20);
        while (wanted < needed) {
            wanted *= 2;
        }
        if (!file.resize(wanted)) {
            return false;
        }
#ifdef Q_OS_WIN
        base = file.map(0, wanted);
#else
        // A resize alone may leave a file with holes, and writing to a mapped page the disk has no
        // room for kills the process with a signal. Here the shortage comes back as an error
        // instead.
        if (::posix_fallocate(file.handle(), 0, wanted) != 0) {
            return false;
        }
        void* mapped = ::mmap(nullptr, static_cast<size_t>(wanted), PROT_READ | PROT_WRITE,
                              MAP_SHARED, file.handle(), 0);
        base = mapped == MAP_FAILED ? nullptr : static_cast<uchar*>(mapped);
#endif
        capacity = base != nullptr ? wanted : 0;
        return base != nullptr;
    }

    QFile file;
    uchar* base = nullptr;
    qint64 capacity = 0;
    qint64 used = 0;
    bool broken = false;
    // The order is the one take_line() reads: mark, source, target, size, time. Slots 1 and 2 must
    // stay strings, because record_attempt() takes string references to them.
    ordered_json entry = ordered_json::array({"f", "", "", 0, 0});
};

}  // namespace

std::unique_ptr<RunJournal> start_journal(const QString& path, bool move, const QString& target_dir,
                                          const QDateTime& started) {
    auto journal = std::make_unique<MappedJournal>(path);
    if (!journal->open()) {
        return nullptr;
    }
    journal->put(line_of({{"kind", "run"},
                          {"started", started.toString(Qt::ISODateWithMs).toStdString()},
                          {"mode", move ? "move" : "copy"},
                          {"target_dir", target_dir.toStdString()},
                          {"temporary_prefix", temporary_prefix()}}));
    return journal;
}

struct UndoMarks::File {
    QFile file;
};

UndoMarks::UndoMarks(const QString& path) : file(std::make_unique<File>()) {
    file->file.setFileName(path);
    // Unbuffered hands each mark to the system within mark() itself, with nothing held back until
    // close().
    file->file.open(QIODevice::Append | QIODevice::Unbuffered);
}

// Defined here because the unique_ptr can delete File only where its type is complete.
UndoMarks::~UndoMarks() = default;

void UndoMarks::mark(int line) {
    if (file->file.isOpen()) {
        const std::string text = line_of({{"kind", "undone"}, {"line", line}});
        file->file.write(text.data(), static_cast<qint64>(text.size()));
    }
}

void UndoMarks::close() {
    file->file.close();
}

namespace {

// One line of the journal into contents; false when the first line names no run.
bool take_line(const ordered_json& entry, int number, JournalContents& journal,
               std::unordered_map<NativePath, size_t>& by_source) {
    // Filled from either form of a file entry, so both pass the same checks for empty paths and
    // repeated sources below.
    std::optional<JournalFileEntry> file;
    if (entry.is_array() && entry.size() == 5 && entry[0] == "f" && entry[3].is_number_integer() &&
        entry[4].is_number_integer()) {
        file = JournalFileEntry{from_text(entry[1]), from_text(entry[2]), entry[3].get<qint64>(),
                                entry[4].get<qint64>(), number};
    }
    const std::string kind =
        entry.is_object() && entry.contains("kind") && entry["kind"].is_string()
            ? entry["kind"].get<std::string>()
            : std::string();
    if (number == 1) {
        // The kind is tested first: it is "run" only for an object, and value() would throw on
        // anything else.
        if (kind != "run" || !entry.value("started", ordered_json()).is_string()) {
            return false;
        }
        journal.summary.started = QDateTime::fromString(
            QString::fromStdString(entry["started"].get<std::string>()), Qt::ISODateWithMs);
        journal.summary.move = entry.value("mode", "") == "move";
        journal.summary.target_dir = QString::fromStdString(entry.value("target_dir", ""));
        journal.temporary_prefix = entry.value("temporary_prefix", "");
        return journal.summary.started.isValid();
    }
    if (kind == "file" && entry.value("size", ordered_json()).is_number_integer() &&
        entry.value("mtime", ordered_json()).is_number_integer()) {
        file = JournalFileEntry{get_path(entry, "source"), get_path(entry, "target"),
                                entry["size"].get<qint64>(), entry["mtime"].get<qint64>(), number};
    } else if (kind == "folder") {
        journal.folders.push_back(get_path(entry, "path"));
    } else if (kind == "end") {
        journal.ended = true;
    } else if (kind == "undone" && entry.value("line", ordered_json()).is_number_integer()) {
        journal.undone.insert(entry["line"].get<int>());
    }
    if (file && !file->source.empty() && !file->target.empty()) {
        const auto known = by_source.find(file->source);
        if (known != by_source.end()) {
            journal.files[known->second] = *file;  // a clash made it try another name
        } else {
            by_source.emplace(file->source, journal.files.size());
            journal.files.push_back(*file);
        }
    }
    return true;
}

}  // namespace

namespace {

// The written lines of a journal: a killed run leaves the unwritten rest of its mapping as NULs.
std::optional<QByteArray> journal_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray text = file.readAll();
    // The JSON writer escapes a NUL inside a string, so the first raw one marks the end of the
    // written text.
    const qsizetype padding = text.indexOf('\0');
    if (padding >= 0) {
        text.truncate(padding);
    }
    return text;
}

}  // namespace

std::optional<RunSummary> read_summary(const QString& path) {
    const std::optional<QByteArray> text = journal_text(path);
    if (!text) {
        return std::nullopt;
    }
    qsizetype end = text->indexOf('\n');
    const ordered_json first = ordered_json::parse(
        text->cbegin(), end < 0 ? text->cend() : text->cbegin() + end, nullptr, false);
    JournalContents header;
    std::unordered_map<NativePath, size_t> unused;
    if (first.is_discarded() || !take_line(first, 1, header, unused)) {
        return std::nullopt;
    }
    header.summary.journal = path;
    // The leading line break ties each pattern to the start of a line, so a path containing the
    // same characters is not counted. The header has no break before it and stays out too.
    header.summary.file_count =
        static_cast<int>(text->count("\n[\"f\",") + text->count("\n{\"kind\":\"file\""));
    return header.summary;
}

std::optional<JournalContents> read_journal(const QString& path) {
    const std::optional<QByteArray> read = journal_text(path);
    if (!read) {
        return std::nullopt;
    }
    const QByteArray& text = *read;
    JournalContents journal;
    journal.summary.journal = path;
    std::unordered_map<NativePath, size_t> by_source;
    int number = 0;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            end = text.size();  // a line cut short: the parser refuses it
        }
        const ordered_json entry =
            ordered_json::parse(text.cbegin() + start, text.cbegin() + end, nullptr, false);
        // Counted before the line is judged, so an unreadable line still uses up its number and
        // the entries after it keep theirs.
        ++number;
        if (!entry.is_discarded() && !take_line(entry, number, journal, by_source)) {
            return std::nullopt;
        }
        if (number == 1 && entry.is_discarded()) {
            return std::nullopt;
        }
        start = end + 1;
    }
    if (number == 0) {
        return std::nullopt;
    }
    // Counts sources, not attempts: a file tried under two names is one here but two in
    // read_summary().
    journal.summary.file_count = static_cast<int>(journal.files.size());
    return journal;
}
