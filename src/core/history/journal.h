#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/run_journal.h"

// The journal file of one run: JSON lines (the header and the undos' notes with nlohmann, the
// rest with RapidJSON). The first line names the run and its clash-name style; per file an
// attempt, written and put on disk before the file is touched, then what came of it; the folders
// the run made; the run's end; and what undos did with its entries.
//
// A running run holds a lock on its journal, and an undo another: a lock held by a living
// process means hands off; a process that dies releases its locks with it.

// Format 3 names each entry's operation and group; format 2 (one operation for the whole run,
// from the header's mode) is read as well.
inline constexpr int JOURNAL_FORMAT = 3;
inline constexpr qint64 MAX_JOURNAL_SIZE = qint64(1) << 30;  // larger counts as damaged
inline constexpr int MAX_RUN_ID = 1000000000;                // a larger number counts as none

struct JournalHeader {
    int id = 0;         // the run's number; 0 in journals from before runs had one
    int noted_id = 0;   // in those: the number given since, noted at their end
    QDateTime started;  // UTC
    bool move = true;   // the run's mode; each entry names what was done with its file
    int format = JOURNAL_FORMAT;
    NativePath source_dir;  // the folder every source lies below
    NativePath target_dir;  // the folder every target lies below
    QString target_text;    // the target folder as the user gave it
    RunKind kind = RunKind::window;
    ClashStyle clash = ClashStyle::number_suffix;  // a journal without one is of that style
    bool renames = false;                          // some files take a name by template
};

enum class EntryOutcome { unknown, placed, not_placed };

// Why the last undo of an entry left it where the run put it (an undo may try it again).
enum class UndoLeft {
    none,
    gone,            // no longer where the run put it
    changed,         // changed since
    original_taken,  // another file stands at the original place
    source_gone,     // a copy's source: gone
    source_changed,  //   changed
    source_linked,   //   replaced by a link
    damaged,         // the journal's paths lie outside the run's folders
    failed,          // the system refused: with its words
    folder_linked,   // a folder on the way back is a link now where the run found a real one
    companion,       // another file of its companion group cannot go back: with its words
    trash_emptied,   // the file the run put into the system's trash is no longer there
};
// What the user is told of it: "文件已不在整理后的位置", ….
QString undo_left_text(UndoLeft why, const QString& error = {});
// "同组文件 {name} 无法撤销：{reason}": why a file stays with its group, the words of a note of
// UndoLeft::companion.
QString companion_left_text(const QString& name, const QString& reason);
// Whether a copy run's undo keeps its copy for that reason (保留副本) rather than failing
// (未能撤销).
bool copy_kept_for(UndoLeft why);

struct JournalEntry {
    NativePath source;             // empty when read without paths
    NativePath wanted;             // the target first attempted
    NativePath retried;            // the last target, where a taken name made it another
    FileIdentity source_identity;  // the source's device and inode, its size and time as scanned
    FileOperation operation = FileOperation::moved;
    int group = -1;                           // the companion group it travels with; -1 for none
    NativePath trash_place;                   // where the trash put it (FileOperation::trashed)
    qint64 group_time_ns = 0;                 // the file was placed after this moment (wall clock)
    std::optional<FileIdentity> staged_copy;  // a complete copy before it was named
    std::optional<FileIdentity> staged_source;  // the source as that copy read it
    EntryOutcome outcome = EntryOutcome::unknown;
    std::optional<FileIdentity> placed_copy;  // the file once named (earlier journals: copies only)
    bool resolved = false;                    // an undo put it back (or removed its copy)
    std::optional<FileIdentity> back;         // the file as an undo of a move put it back
    UndoLeft left = UndoLeft::none;           // why the last undo did not
    QString left_error;  // the system's words (UndoLeft::failed), the group's (companion)

    // Where the run put the file: the trash's place for a file it put there.
    const NativePath& target() const {
        return !trash_place.empty() ? trash_place : retried.empty() ? wanted : retried;
    }
    // Whether the run took the file away from its source (moved, renamed, trashed).
    bool moves() const { return operation != FileOperation::copied; }
};

struct RemovedFolder {
    NativePath path;
    FolderFacts facts;        // its time; its mode and owner where with_owner
    bool with_owner = false;  // journals of earlier versions noted the time alone
};

struct JournalContents {
    RunSummary summary;  // file_count: the entries an undo has still to deal with
    JournalHeader header;
    std::vector<JournalEntry> entries;  // in the run's order
    std::vector<NativePath> folders;    // made by the run, outermost first
    // Removed by the run once its moves left them empty, deepest first, as they were.
    std::vector<RemovedFolder> removed_folders;
    std::vector<std::string> temporary_prefixes;  // of the run's and its undos' processes
    bool ended = false;
};

// Starts a new journal file and locks it for the run, or says why it cannot be written (a file
// of that name stands already, among others). The lines go into a shared mapping of the file,
// so each is with the operating system the moment it is written, without a call per line, and
// survives the program being killed; commit puts them on disk.
Result<std::unique_ptr<RunJournal>> start_journal(const QString& path, const JournalHeader& header);

// Reads a journal as a stream in bounded memory. Nothing when it cannot be read, is larger than
// MAX_JOURNAL_SIZE, names no run of this format, or is locked by a run in progress. Without
// paths, only what the summary needs is kept.
std::optional<JournalContents> read_journal(const QString& path, bool with_paths = true);

// The first line of a journal alone: what a look at the kept runs needs to keep or drop it.
std::optional<JournalHeader> read_journal_header(const QString& path);

// Whether a run or an undo in progress holds the journal.
bool journal_in_use(const QString& path);
enum class JournalUse { free, running, undoing };
JournalUse journal_use(const QString& path);

// Notes the number given to a run whose journal has none in its first line (a journal of an
// earlier version), in the journal itself; false where it cannot now (in use, unwritable).
bool note_run_number(const QString& path, int id);

// "run-….jsonl" → "undone-….jsonl" in the same folder; empty for a name of another form.
QString retired_journal_path(const QString& path);

// An undo's hold on a journal: its lock, and the lines it appends.
class UndoSession {
  public:
    // Nothing when the journal is held by a run or another undo, or cannot be opened.
    static std::unique_ptr<UndoSession> open(const QString& path);
    ~UndoSession();

    // Notes the undo's start, before it touches anything.
    void begin();
    void mark_resolved(int entry, bool now);  // now: with the system before the next file
    // Marks entries first..last at once (moves: an undo killed before it finds them put back).
    void mark_resolved(int first, int last);
    // Notes the file a move put back as it stands there now: an undo of an earlier run that
    // placed it here knows it for the file it placed, moved on and back by the program.
    void note_back(int entry, const FileIdentity& identity);
    // Notes the file as it stands where the run placed it, put there again by the undo (its
    // group could not go back whole): it is the run's file, unchanged by the user.
    void note_placed_again(int entry, const FileIdentity& identity);
    // Notes why the entry stays where the run put it.
    void note_left(int entry, UndoLeft why, const QString& error);
    // Once nothing is left to undo: the journal goes under its retired name, where the list of
    // runs still shows the run as undone and no undo looks at it again.
    void retire_journal();

  private:
    struct File;
    explicit UndoSession(std::unique_ptr<File> file);
    std::unique_ptr<File> file;
};
