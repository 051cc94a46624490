// Writing a run's journal: a shared mapping of its file, each line with the system the moment it
// is written.
#include "history/journal_detail.h"
#include "history/journal_lines.h"
#include "platform/system_error.h"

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

using namespace journal_detail;

namespace {

// The journal of a run in a shared mapping of its file, grown as needed; the file is cut to
// what was written when the journal is closed. Space is reserved before it is mapped, so a full
// disk stops the journal (and with it the run) instead of the program.
class MappedJournal : public RunJournal {
  public:
    MappedJournal(const QString& path, int id) : file(path), number(id) {}

    ~MappedJournal() override {
        unmap();
        if (file.isOpen()) {
            file.resize(used);
        }
    }

    // Opens, locks and gives the journal its first space, or says why it could not.
    Result<void> open() {
        if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
            return Failure{FailureCode::not_written, file.errorString()};
        }
        // Waits: on Windows a look at the new file holds its lock for a moment.
        if (!take_lock(file, LockRegion::run, true, true)) {
            return Failure{FailureCode::busy, QStringLiteral("无法锁定记录文件")};
        }
        if (!grow(1 << 20)) {
            return Failure{FailureCode::not_written, grow_error};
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

    void put(std::string_view line) {
        const qint64 size = static_cast<qint64>(line.size());
        if (broken || (used + size > capacity && !grow(used + size))) {
            if (!broken) {
                broken = true;
                failure = grow_error;
            }
            return;
        }
        std::memcpy(base + used, line.data(), line.size());
        used += size;
    }

    int record_attempt(const NativePath& source, const NativePath& target,
                       const FileIdentity& identity, FileOperation operation, int group) override {
        put(lines.begin("a")
                .number(entries)
                .path(source)
                .path(target)
                .identity(identity)
                .text(operation_key(operation))
                .number(group)
                .end());
        return entries++;
    }

    void record_retry(int entry, const NativePath& target) override {
        put(lines.begin("t").number(entry).path(target).end());
    }

    void record_staged(int entry, const FileIdentity& copy, const FileIdentity& source) override {
        put(lines.begin("s").number(entry).identity(copy).identity(source).end());
    }

    void record_placed(int entry, const std::optional<FileIdentity>& copy) override {
        ++placed_count;
        lines.begin("p").number(entry);
        if (copy) {
            lines.identity(*copy);
        }
        put(lines.end());
    }

    void record_trashed(int entry, const NativePath& place) override {
        ++placed_count;
        put(lines.begin("h").number(entry).path(place).end());
    }

    void record_not_placed(int entry) override { put(lines.begin("x").number(entry).end()); }

    void note_folder(const NativePath& folder) override {
        put(lines.begin("d").path(folder).end());
    }

    void note_removed_folder(const NativePath& folder, const FolderFacts& facts) override {
        // The time where earlier versions read it; mode, owner and group after it.
        put(lines.begin("r")
                .path(folder)
                .number(facts.mtime_ns)
                .number(facts.mode)
                .number(facts.owner)
                .number(facts.group)
                .end());
        ++removed_count;
    }

    int removed_folders() const override { return removed_count; }

    bool commit() override {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        put(lines.begin("g")
                .number(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())
                .end());
        if (broken) {
            return false;
        }
#ifdef Q_OS_WIN
        broken = !::FlushViewOfFile(base, static_cast<SIZE_T>(used)) ||
                 !::FlushFileBuffers(os_handle(file));
        if (broken) {
            failure = windows_error_text(::GetLastError());
        }
#else
        broken = ::fdatasync(file.handle()) != 0;
        if (broken) {
            failure = errno_text(errno);
        }
#endif
        return !broken;
    }

    void finish(bool stopped) override {
        put(lines.begin("e").text(stopped ? "stopped" : "finished").end());
    }

    bool failed() const override {
        return broken;
    }

    QString error() const override {
        return failure.isEmpty() && broken ? QStringLiteral("无法写入记录文件") : failure;
    }

    QString path() const override {
        return file.fileName();
    }

    int placed() const override {
        return placed_count;
    }

    int id() const override {
        return number;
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
            grow_error = errno_text(error);
            return false;
        }
        if (!write_zeros(capacity, wanted)) {
            grow_error = errno_text(errno);
            return false;
        }
        void* mapped = ::mmap(nullptr, static_cast<size_t>(wanted), PROT_READ | PROT_WRITE,
                              MAP_SHARED, file.handle(), 0);
        base = mapped == MAP_FAILED ? nullptr : static_cast<uchar*>(mapped);
        if (base == nullptr) {
            grow_error = errno_text(errno);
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
    QString grow_error;     // why the last grow failed
    QString failure;        // why the journal broke
    int number = 0;         // the run's
    int removed_count = 0;  // folders noted as removed
    int entries = 0;
    int placed_count = 0;
    LineWriter lines;
};

}  // namespace

Result<std::unique_ptr<RunJournal>> start_journal(const QString& path,
                                                  const JournalHeader& header) {
    auto journal = std::make_unique<MappedJournal>(path, header.id);
    if (Result<void> opened = journal->open(); !opened) {
        journal->discard();
        return opened.failure();
    }
    ordered_json first_line = {
        {"kind", "run"},
        {"format", JOURNAL_FORMAT},
        {"id", header.id},
        {"started", header.started.toUTC().toString(Qt::ISODateWithMs).toStdString()},
        {"mode", header.move ? "move" : "copy"},
        {"source_dir", path_value(header.source_dir)},
        {"target_dir", path_value(header.target_dir)},
        {"target_text", header.target_text.toStdString()},
        {"temporary_prefix", temporary_prefix()},
        {"pid", process_id()},
        {"run_kind", kind_name(header.kind)},
        {"clash", clash_style_key(header.clash).toStdString()}};
    if (header.renames) {
        first_line["renames"] = true;  // earlier readers pass it over
    }
    journal->put(line_of(first_line));
    return std::unique_ptr<RunJournal>(std::move(journal));
}
