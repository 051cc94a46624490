#include "history/journal.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

using nlohmann::ordered_json;

namespace {

// The run's kind as the journal's header names it.
const char* kind_name(RunKind kind) {
    switch (kind) {
        case RunKind::watch:
            return "watch";
        case RunKind::command_line:
            return "command_line";
        case RunKind::window:
            break;
    }
    return "window";
}

RunKind kind_of(const std::string& name) {
    if (name == "watch") {
        return RunKind::watch;
    }
    return name == "command_line" ? RunKind::command_line : RunKind::window;
}

// ---- Locks -------------------------------------------------------------------------------------
// One byte each, far beyond any data, so that no read or mapping of the journal meets them: a run
// holds the first for its whole life, an undo the second.

enum class LockRegion : qint64 { run = 0, undo = 1 };
constexpr qint64 LOCK_BASE = qint64(1) << 62;

#ifdef Q_OS_WIN

HANDLE os_handle(const QFile& file) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
}

OVERLAPPED lock_place(LockRegion region) {
    OVERLAPPED place{};
    const quint64 offset = static_cast<quint64>(LOCK_BASE + static_cast<qint64>(region));
    place.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}

bool take_lock(const QFile& file, LockRegion region, bool exclusive, bool wait = false) {
    OVERLAPPED place = lock_place(region);
    const DWORD flags =
        (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY) | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return ::LockFileEx(os_handle(file), flags, 0, 1, 0, &place) != 0;
}

// Windows cannot ask without taking: a shared lock taken and given back at once.
bool held_by_other(const QFile& file, LockRegion region) {
    if (!take_lock(file, region, false)) {
        return true;
    }
    OVERLAPPED place = lock_place(region);
    ::UnlockFileEx(os_handle(file), 0, 1, 0, &place);
    return false;
}

#else

// Open-file-description locks: held per open file (two engines in one process exclude each
// other too) and released by the system when their process dies.
struct flock lock_request(LockRegion region, short type) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(LOCK_BASE + static_cast<qint64>(region));
    request.l_len = 1;
    return request;
}

bool take_lock(const QFile& file, LockRegion region, bool exclusive, bool wait = false) {
    struct flock request = lock_request(region, exclusive ? F_WRLCK : F_RDLCK);
    return ::fcntl(file.handle(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &request) == 0;
}

// Asks without taking, so that a look never makes a run or an undo pass the journal over.
bool held_by_other(const QFile& file, LockRegion region) {
    struct flock request = lock_request(region, F_RDLCK);
    return ::fcntl(file.handle(), F_OFD_GETLK, &request) != 0 || request.l_type != F_UNLCK;
}

#endif

// ---- Paths and identities as JSON --------------------------------------------------------------

#ifndef Q_OS_WIN
bool exact_text(const NativePath& path) {
    return QByteArrayView(path.data(), static_cast<qsizetype>(path.size())).isValidUtf8();
}
#endif

// A path's text; where the text does not give the path back (a name that is no UTF-8), an
// object with its exact bytes as well.
ordered_json path_value(const NativePath& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path).toStdString();
#else
    if (exact_text(path)) {
        return path;
    }
    return {
        {"text", from_native(path).toStdString()},
        {"bytes",
         QByteArray(path.data(), static_cast<qsizetype>(path.size())).toBase64().toStdString()}};
#endif
}

// As path_value, reusing the value's string where it already is one.
void put_path(ordered_json& value, const NativePath& path) {
#ifndef Q_OS_WIN
    if (value.is_string() && exact_text(path)) {
        value.get_ref<std::string&>().assign(path);
        return;
    }
#endif
    value = path_value(path);
}

NativePath path_from(const ordered_json& value) {
    if (value.is_string()) {
#ifdef Q_OS_WIN
        return to_native(QString::fromStdString(value.get_ref<const std::string&>()));
#else
        return value.get<std::string>();  // the path's own bytes: written as text
#endif
    }
    if (value.is_object() && value.contains("bytes") && value["bytes"].is_string()) {
        const QByteArray bytes =
            QByteArray::fromBase64(QByteArray::fromStdString(value["bytes"].get<std::string>()));
        return NativePath(reinterpret_cast<const NativeChar*>(bytes.constData()),
                          static_cast<size_t>(bytes.size()) / sizeof(NativeChar));
    }
    return {};
}

void put_identity(ordered_json& line, const FileIdentity& identity) {
    line.push_back(identity.device);
    line.push_back(identity.inode);
    line.push_back(identity.size);
    line.push_back(identity.mtime_ns);
    line.push_back(identity.ctime_ns);
}

std::optional<FileIdentity> identity_at(const ordered_json& line, size_t first) {
    if (line.size() < first + 5) {
        return std::nullopt;
    }
    for (size_t i = first; i < first + 5; ++i) {
        if (!line[i].is_number_integer()) {
            return std::nullopt;
        }
    }
    return FileIdentity{line[first].get<quint64>(), line[first + 1].get<quint64>(),
                        line[first + 2].get<qint64>(), line[first + 3].get<qint64>(),
                        line[first + 4].get<qint64>()};
}

std::string line_of(const ordered_json& entry) {
    std::string line = entry.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    line.push_back('\n');
    return line;
}

qint64 process_id() {
    return QCoreApplication::applicationPid();
}

// ---- Writing -----------------------------------------------------------------------------------

// The journal of a run in a shared mapping of its file, grown as needed; the file is cut to
// what was written when the journal is closed. Space is reserved before it is mapped, so a full
// disk stops the journal (and with it the run) instead of the program.
class MappedJournal : public RunJournal {
  public:
    explicit MappedJournal(const QString& path) : file(path) {}

    ~MappedJournal() override {
        unmap();
        if (file.isOpen()) {
            file.resize(used);
        }
    }

    // Empty when the journal is open, locked and has its first space; why not otherwise.
    QString open() {
        if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
            return file.errorString();
        }
        // Waits: on Windows a look at the new file holds its lock for a moment.
        if (!take_lock(file, LockRegion::run, true, true)) {
            return QStringLiteral("无法锁定记录文件");
        }
        if (!grow(1 << 20)) {
            return grow_error;
        }
        return {};
    }

    // Removes a journal that could not be started: it names no run.
    void discard() {
        unmap();
        if (file.isOpen()) {
            file.close();
            file.remove();
        }
    }

    bool is_open() const { return file.isOpen(); }

    void put(const std::string& line) {
        const qint64 size = static_cast<qint64>(line.size());
        if (broken || (used + size > capacity && !grow(used + size))) {
            broken = true;
            return;
        }
        std::memcpy(base + used, line.data(), line.size());
        used += size;
    }

    int record_attempt(const NativePath& source, const NativePath& target,
                       const FileIdentity& identity) override {
        // The common line, its JSON value reused: one per file of the run.
        attempt[1] = entries;
        put_path(attempt[2], source);
        put_path(attempt[3], target);
        attempt[4] = identity.device;
        attempt[5] = identity.inode;
        attempt[6] = identity.size;
        attempt[7] = identity.mtime_ns;
        attempt[8] = identity.ctime_ns;
        put(line_of(attempt));
        return entries++;
    }

    void record_retry(int entry, const NativePath& target) override {
        put(line_of({"t", entry, path_value(target)}));
    }

    void record_staged(int entry, const FileIdentity& copy, const FileIdentity& source) override {
        ordered_json line = {"s", entry};
        put_identity(line, copy);
        put_identity(line, source);
        put(line_of(line));
    }

    void record_placed(int entry, const std::optional<FileIdentity>& copy) override {
        ++placed_count;
        ordered_json line = {"p", entry};
        if (copy) {
            put_identity(line, *copy);
        }
        put(line_of(line));
    }

    void record_not_placed(int entry) override { put(line_of({"x", entry})); }

    void note_folder(const NativePath& folder) override { put(line_of({"d", path_value(folder)})); }

    bool commit() override {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        put(line_of({"g", std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()}));
        if (broken) {
            return false;
        }
#ifdef Q_OS_WIN
        broken = !::FlushViewOfFile(base, static_cast<SIZE_T>(used)) ||
                 !::FlushFileBuffers(os_handle(file));
#else
        broken = ::fdatasync(file.handle()) != 0;
#endif
        return !broken;
    }

    void finish(bool stopped) override {
        put(line_of({"e", stopped ? "stopped" : "finished"}));
    }

    bool failed() const override {
        return broken;
    }

    QString path() const override {
        return file.fileName();
    }

    int placed() const override {
        return placed_count;
    }

  private:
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

    bool grow(qint64 needed) {
        unmap();
        qint64 wanted = std::max<qint64>(capacity * 2, 1 << 20);
        while (wanted < needed) {
            wanted *= 2;
        }
        if (!file.resize(wanted)) {
            grow_error = file.errorString();
            return false;
        }
#ifdef Q_OS_WIN
        base = file.map(0, wanted);
        if (base == nullptr) {
            grow_error = file.errorString();
        }
#else
        if (const int error = ::posix_fallocate(file.handle(), 0, wanted); error != 0) {
            grow_error = QString::fromLocal8Bit(std::strerror(error));
            return false;
        }
        if (!write_zeros(capacity, wanted)) {
            grow_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        void* mapped = ::mmap(nullptr, static_cast<size_t>(wanted), PROT_READ | PROT_WRITE,
                              MAP_SHARED, file.handle(), 0);
        base = mapped == MAP_FAILED ? nullptr : static_cast<uchar*>(mapped);
        if (base == nullptr) {
            grow_error = QString::fromLocal8Bit(std::strerror(errno));
        }
#endif
        capacity = base != nullptr ? wanted : 0;
        return base != nullptr;
    }

#ifndef Q_OS_WIN
    // Reserved space is written once, so that a flush of the journal writes its data alone: a
    // flush that also had to record reserved space as written would commit the file system's
    // own journal, with every rename of the run in it.
    bool write_zeros(qint64 from, qint64 to) {
        static const std::vector<char> zeros(1 << 20, '\0');
        for (qint64 at = from; at < to;) {
            const ssize_t put = ::pwrite(file.handle(), zeros.data(),
                                         static_cast<size_t>(std::min<qint64>(to - at, 1 << 20)),
                                         static_cast<off_t>(at));
            if (put <= 0) {
                return false;
            }
            at += put;
        }
        return true;
    }
#endif

    QFile file;
    uchar* base = nullptr;
    qint64 capacity = 0;
    qint64 used = 0;
    bool broken = false;
    QString grow_error;  // why the last grow failed
    int entries = 0;
    int placed_count = 0;
    ordered_json attempt = ordered_json::array({"a", 0, "", "", 0, 0, 0, 0, 0});
};

}  // namespace

std::unique_ptr<RunJournal> start_journal(const QString& path, const JournalHeader& header,
                                          bool& name_taken, QString& error) {
    name_taken = QFile::exists(path);
    if (name_taken) {
        return nullptr;
    }
    auto journal = std::make_unique<MappedJournal>(path);
    error = journal->open();
    if (!error.isEmpty()) {
        name_taken = !journal->is_open() && QFile::exists(path);
        journal->discard();
        return nullptr;
    }
    journal->put(
        line_of({{"kind", "run"},
                 {"format", JOURNAL_FORMAT},
                 {"started", header.started.toUTC().toString(Qt::ISODateWithMs).toStdString()},
                 {"mode", header.move ? "move" : "copy"},
                 {"source_dir", path_value(header.source_dir)},
                 {"target_dir", path_value(header.target_dir)},
                 {"target_text", header.target_text.toStdString()},
                 {"temporary_prefix", temporary_prefix()},
                 {"pid", process_id()},
                 {"run_kind", kind_name(header.kind)}}));
    return journal;
}

// ---- Reading -----------------------------------------------------------------------------------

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
        const ordered_json line = ordered_json::parse(begin, end, nullptr, false);
        if (!has_header) {
            has_header = !line.is_discarded() && take_header(line);
            return has_header;
        }
        if (line.is_array() && line.size() >= 2 && line[0].is_string()) {
            take_entry_line(line);
        } else if (line.is_object() && line.value("kind", ordered_json()) == "undo") {
            contents.temporary_prefixes.push_back(line.value("temporary_prefix", ""));
        }
        return true;  // a damaged line is passed over
    }

    std::optional<JournalContents> finish() {
        if (!has_header) {
            return std::nullopt;
        }
        int left = 0;
        bool uncertain = false;
        for (size_t i = 0; i < states.size(); ++i) {
            const State state = states[i];
            left += state.outcome == EntryOutcome::placed && !state.resolved ? 1 : 0;
            uncertain = uncertain || (state.outcome == EntryOutcome::unknown && !state.resolved);
            if (with_paths) {
                contents.entries[i].outcome = state.outcome;
                contents.entries[i].resolved = state.resolved;
            }
        }
        // A killed run may have placed the one file it was at without saying so.
        contents.summary.file_count = left + (uncertain && !contents.ended ? 1 : 0);
        return std::move(contents);
    }

    const JournalHeader& header() const { return contents.header; }

  private:
    bool take_header(const ordered_json& line) {
        if (!line.is_object() || line.value("kind", ordered_json()) != "run" ||
            line.value("format", ordered_json()) != JOURNAL_FORMAT ||
            !line.value("started", ordered_json()).is_string()) {
            return false;
        }
        JournalHeader& header = contents.header;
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
        summary.kind = header.kind;
        summary.target_dir =
            header.target_text.isEmpty() ? from_native(header.target_dir) : header.target_text;
        return header.started.isValid() && !header.source_dir.empty() && !header.target_dir.empty();
    }

    // What every entry needs for the count, kept compact: a journal of millions of entries is
    // counted in a few megabytes.
    struct State {
        EntryOutcome outcome = EntryOutcome::unknown;
        bool resolved = false;
    };

    // The entry a line names; nothing for a number no attempt had.
    std::optional<size_t> entry_at(const ordered_json& number) const {
        if (!number.is_number_integer()) {
            return std::nullopt;
        }
        const qint64 at = number.get<qint64>();
        if (at < 0 || at >= static_cast<qint64>(states.size())) {
            return std::nullopt;
        }
        return static_cast<size_t>(at);
    }

    NativePath path(const ordered_json& value) const {
        return with_paths ? path_from(value) : NativePath();
    }

    void take_entry_line(const ordered_json& line) {
        const std::string& kind = line[0].get_ref<const std::string&>();
        if (kind == "a") {
            take_attempt(line);
            return;
        }
        if (kind == "d") {
            if (with_paths) {
                contents.folders.push_back(path_from(line[1]));
            }
            return;
        }
        if (kind == "e") {
            contents.ended = true;
            return;
        }
        if (kind == "g") {
            if (line[1].is_number_integer() && with_paths) {
                for (size_t i = first_without_group; i < contents.entries.size(); ++i) {
                    contents.entries[i].group_time_ns = line[1].get<qint64>();
                }
            }
            first_without_group = states.size();
            return;
        }
        const std::optional<size_t> at = entry_at(line[1]);
        if (!at) {
            return;
        }
        State& state = states[*at];
        JournalEntry* entry = with_paths ? &contents.entries[*at] : nullptr;
        if (kind == "p") {
            state.outcome = EntryOutcome::placed;
            if (entry != nullptr) {
                entry->placed_copy = identity_at(line, 2);
            }
        } else if (kind == "x") {
            state.outcome = EntryOutcome::not_placed;
        } else if (kind == "u" && line.size() == 2) {
            state.resolved = true;
        } else if (const std::optional<size_t> last =
                       kind == "u" && line.size() == 3 ? entry_at(line[2]) : std::nullopt) {
            for (size_t i = *at; i <= *last; ++i) {
                states[i].resolved = true;
            }
        } else if (entry != nullptr && kind == "t" && line.size() == 3) {
            entry->retried = path_from(line[2]);
        } else if (entry != nullptr && kind == "s") {
            entry->staged_copy = identity_at(line, 2);
            entry->staged_source = identity_at(line, 7);
        }
    }

    // Attempts are numbered in order. A damaged one leaves a gap: its number stays taken (by
    // an entry with no paths, which undo reports as damaged should it turn out placed).
    void take_attempt(const ordered_json& line) {
        constexpr qint64 MAX_GAP = 1000;
        const std::optional<FileIdentity> identity = identity_at(line, 4);
        const qint64 next = static_cast<qint64>(states.size());
        if (line.size() != 9 || !line[1].is_number_integer() || !identity) {
            return;
        }
        const qint64 number = line[1].get<qint64>();
        if (number < next || number - next > MAX_GAP) {
            return;
        }
        while (static_cast<qint64>(states.size()) < number) {
            states.push_back({EntryOutcome::not_placed, false});
            if (with_paths) {
                contents.entries.emplace_back();
            }
        }
        states.push_back({});
        if (with_paths) {
            JournalEntry entry;
            entry.source = path_from(line[2]);
            entry.wanted = path_from(line[3]);
            entry.source_identity = *identity;
            contents.entries.push_back(std::move(entry));
        }
    }

    const bool with_paths;
    bool has_header = false;
    JournalContents contents;
    std::vector<State> states;
    size_t first_without_group = 0;
};

}  // namespace

std::optional<JournalContents> read_journal(const QString& path, bool with_paths) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_JOURNAL_SIZE ||
            held_by_other(file, LockRegion::run)) {
            return std::nullopt;
        }
        JournalReader reader(path, with_paths);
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

bool journal_in_use(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           (held_by_other(file, LockRegion::run) || held_by_other(file, LockRegion::undo));
}

// ---- Undo --------------------------------------------------------------------------------------

struct UndoSession::File {
    QFile file;
};

UndoSession::UndoSession(std::unique_ptr<File> file) : file(std::move(file)) {}

UndoSession::~UndoSession() {
    if (file->file.isOpen()) {
        file->file.flush();
    }
}

std::unique_ptr<UndoSession> UndoSession::open(const QString& path) {
    auto file = std::make_unique<File>();
    file->file.setFileName(path);
    if (!file->file.open(QIODevice::ReadWrite | QIODevice::Append) ||
        held_by_other(file->file, LockRegion::run) ||
        !take_lock(file->file, LockRegion::undo, true)) {
        return nullptr;
    }
    return std::unique_ptr<UndoSession>(new UndoSession(std::move(file)));
}

void UndoSession::begin() {
    // The next undo removes what this one may leave half-made under names with this prefix.
    const std::string line = line_of(
        {{"kind", "undo"}, {"temporary_prefix", temporary_prefix()}, {"pid", process_id()}});
    file->file.write(line.data(), static_cast<qint64>(line.size()));
    file->file.flush();
}

void UndoSession::mark_resolved(int entry, bool now) {
    const std::string line = line_of({"u", entry});
    file->file.write(line.data(), static_cast<qint64>(line.size()));
    if (now) {
        file->file.flush();
    }
}

void UndoSession::mark_resolved(int first, int last) {
    const std::string line = line_of({"u", first, last});
    file->file.write(line.data(), static_cast<qint64>(line.size()));
}

void UndoSession::remove_journal() {
#ifdef Q_OS_WIN
    file->file.close();  // Windows removes no open file
    QFile::remove(file->file.fileName());
#else
    file->file.flush();
    QFile::remove(file->file.fileName());  // still locked: nobody takes it up in between
    file->file.close();
#endif
}
