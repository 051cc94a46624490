#pragma once

#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "history.h"
#include "run_journal.h"

// The journal file of one run: JSON lines (nlohmann's writer and reader). The first line names
// the run; then one line per file before it is placed, one per category folder the run made,
// the run's end, and the marks of an undo.

struct JournalFileEntry {
    NativePath source;
    NativePath target;
    qint64 size;
    qint64 mtime;
    int line;  // identifies the entry for the marks of an undo
};

struct JournalContents {
    RunSummary summary;
    std::vector<JournalFileEntry> files;  // the last attempt per source, in the run's order
    std::vector<NativePath> folders;
    QSet<int> undone;  // lines of entries an earlier undo has put back
    bool ended = false;
    std::string temporary_prefix;  // of the copies in the making of the run's process
};

// Starts a journal file (it must not exist yet); nothing when it cannot be written. The lines go
// into a shared mapping of the file, so each is with the operating system the moment it is
// written, without a call per line, and survives the program being killed.
std::unique_ptr<RunJournal> start_journal(const QString& path, bool move, const QString& target_dir,
                                          const QDateTime& started);

// Appends the mark that the entry of this line was put back.
class UndoMarks {
  public:
    explicit UndoMarks(const QString& path);
    ~UndoMarks();
    void mark(int line);
    void close();

  private:
    struct File;
    std::unique_ptr<File> file;
};

// A journal that cannot be read, or names no run, gives nothing.
std::optional<JournalContents> read_journal(const QString& path);

// The run a journal names and how many file entries it holds, without reading each entry (the
// page asks after every run); an entry tried under a second name counts twice.
std::optional<RunSummary> read_summary(const QString& path);
