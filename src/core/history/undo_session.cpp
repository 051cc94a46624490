// An undo's hold on a journal: its lock, and the lines it appends.
#include "history/journal_detail.h"
#include "history/journal_lines.h"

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
    // A line break first: an undo killed amid a line leaves it unended, and this one is then
    // a line of its own.
    const std::string line = '\n' + line_of({{"kind", "undo"},
                                             {"temporary_prefix", temporary_prefix()},
                                             {"pid", process_id()}});
    file->file.write(line.data(), static_cast<qint64>(line.size()));
    file->file.flush();
}

void UndoSession::mark_resolved(int entry, bool now) {
    LineWriter writer;
    const std::string_view line = writer.begin("u").number(entry).end();
    file->file.write(line.data(), static_cast<qint64>(line.size()));
    if (now) {
        file->file.flush();
    }
}

void UndoSession::mark_resolved(int first, int last) {
    LineWriter writer;
    const std::string_view line = writer.begin("u").number(first).number(last).end();
    file->file.write(line.data(), static_cast<qint64>(line.size()));
}

void UndoSession::note_back(int entry, const FileIdentity& identity) {
    LineWriter writer;
    const std::string_view line = writer.begin("b").number(entry).identity(identity).end();
    file->file.write(line.data(), static_cast<qint64>(line.size()));
}

void UndoSession::note_placed_again(int entry, const FileIdentity& identity) {
    LineWriter writer;
    const std::string_view line = writer.begin("p").number(entry).identity(identity).end();
    file->file.write(line.data(), static_cast<qint64>(line.size()));
}

void UndoSession::note_left(int entry, UndoLeft why, const QString& error) {
    LineWriter writer;
    writer.begin("k").number(entry).text(undo_left_key(why));
    if (!error.isEmpty()) {
        writer.text(error.toUtf8().constData());
    }
    const std::string_view line = writer.end();
    file->file.write(line.data(), static_cast<qint64>(line.size()));
}

void UndoSession::retire_journal() {
    const QString path = file->file.fileName();
    const QString retired = retired_journal_path(path);
    const auto put_away = [&] {
        // Kept under its new name for the list of runs; removed where it cannot be renamed.
        if (retired.isEmpty() || !QFile::rename(path, retired)) {
            QFile::remove(path);
        }
    };
#ifdef Q_OS_WIN
    file->file.close();  // Windows renames no open file
    put_away();
#else
    file->file.flush();
    put_away();  // still locked: nobody takes it up in between
    file->file.close();
#endif
}

bool note_run_number(const QString& path, int id) {
    // Appended as an undo appends its notes, under the undo's lock: nobody else writes the
    // journal meanwhile. Earlier versions pass over a line of a kind they do not know.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append) ||
        held_by_other(file, LockRegion::run) || !take_lock(file, LockRegion::undo, true)) {
        return false;
    }
    const std::string line = '\n' + line_of({{"kind", "number"}, {"id", id}});
    return file.write(line.data(), static_cast<qint64>(line.size())) ==
               static_cast<qint64>(line.size()) &&
           file.flush();
}
