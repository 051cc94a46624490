#pragma once

#include <QString>

#include "fs/file_ops.h"
#include "fs/folder_facts.h"
#include "platform/native_path.h"

// What a run does with one file: each entry of its journal names it, and its undo has a step
// for each. (The folders a run makes and removes have lines of their own.)
enum class FileOperation {
    moved,    // to another folder
    renamed,  // in its own folder, under another name
    copied,
    trashed,  // into the system's trash, at a place learnt once it is there
};

// The journal of one sorting run. Each file is first recorded as an attempt; the attempts of a
// group of files are put on disk together (commit) before any of them is touched; once a file's
// placement is known its outcome follows.
class RunJournal {
  public:
    virtual ~RunJournal() = default;
    // An attempt to place source at target; returns the entry's number. The identity is the
    // source's device and inode now, with its size and time as scanned. group: the number of
    // the companion group the file travels with (files of one group are undone together); -1
    // for none. A file going to the trash has its own path as target.
    virtual int record_attempt(const NativePath& source, const NativePath& target,
                               const FileIdentity& source_identity, FileOperation operation,
                               int group = -1) = 0;
    // The entry is placed at another target after a name was taken in the meantime.
    virtual void record_retry(int entry, const NativePath& target) = 0;
    // A complete copy about to be given the entry's target name.
    virtual void record_staged(int entry, const FileIdentity& copy, const FileIdentity& source) = 0;
    // The entry's file is at its target: with the copy's identity, or as attempted (a rename).
    virtual void record_placed(int entry, const std::optional<FileIdentity>& copy) = 0;
    // The entry's file is in the system's trash, at place (a native path the trash gave).
    virtual void record_trashed(int entry, const NativePath& place) = 0;
    // The entry's file was not placed (failed or skipped).
    virtual void record_not_placed(int entry) = 0;
    // A folder the run made.
    virtual void note_folder(const NativePath& folder) = 0;
    // A folder the run is about to remove, left empty by its moves, with its modification time
    // (before the run), mode and owner; on disk before it goes (commit follows).
    virtual void note_removed_folder(const NativePath& folder, const FolderFacts& facts) = 0;
    // Puts everything recorded so far on disk, with the moment: the files of the entries since
    // the last commit are placed after it. False when it could not.
    virtual bool commit() = 0;
    // The run's end: all files handled, or stopped before its last file.
    virtual void finish(bool stopped) = 0;
    // Whether some entry could not be written or put on disk: nothing more may be placed.
    virtual bool failed() const = 0;
    // Why it failed, as shown to the user; empty while it has not.
    virtual QString error() const = 0;
    // The journal file's path and how many files it has placed so far.
    virtual QString path() const = 0;
    virtual int placed() const = 0;
    // The run's number.
    virtual int id() const = 0;
    // How many folders it noted as removed.
    virtual int removed_folders() const = 0;
};
