#pragma once

#include <QString>

#include <memory>

#include "model/condition_rule.h"
#include "model/content_facts.h"
#include "model/native_path_type.h"

// Why a scanned file stays where it is: system and editor files, downloads still being written,
// hidden files (a dot name on POSIX systems, the hidden attribute on Windows), documents with an
// editor's lock file beside them, the program's own files, shortcuts; and a file whose facts (type,
// date) could not be read, which a run counts as failed (out of memory, or another error).
enum class LeftAlone : quint8 {
    no,
    system_file,
    unfinished,
    hidden,
    editing,
    own_file,
    facts_out_of_memory,
    facts_unreadable,
    lock_file,  // an editor's lock or owner file beside the document it holds
    shortcut,   // a .lnk, .url or .desktop shortcut
};

// Whether a run counts a file left alone for this reason as failed rather than skipped.
inline bool left_alone_fails(LeftAlone kind) {
    return kind == LeftAlone::facts_out_of_memory || kind == LeftAlone::facts_unreadable;
}

// One scanned file.
struct FileItem {
    QString path;
    QString name;
    QString extension;
    qint64 size;
    QString category;
    QString target_folder;
    // The file's path as the file system takes it, where the shown path does not give it back
    // exactly (a name that is no valid UTF-8); empty otherwise.
    NativePath native_path = {};
    qint64 mtime_ns = -1;  // modification time when scanned, nanoseconds since 1970; -1 unknown
    LeftAlone left_alone = LeftAlone::no;  // a run reports it as skipped and never touches it
    // What the content says the file is, for a file whose extension no rule lists; unknown
    // otherwise, and when the content says nothing either.
    FileKind kind = FileKind::unknown;
    // The file whose bytes this one repeats, as found after the scan: another record's path, or
    // a file already in this record's destination folder. Empty when none was found (or looked
    // for); a run confirms it byte by byte before it acts on it.
    QString duplicate_of = {};
    // An .xml whose root element is an e-invoice's, as read where a .pdf or .ofd of its stem
    // lies beside it: only then is it that invoice's part.
    bool invoice_xml = false;
    // A file that lies in a camera's or an app's folder (DCIM/100CANON, Camera, WeiXin…) where
    // kept folders were asked for: it goes to its category's date folders as a loose file does,
    // that folder's name not kept.
    bool camera_folder = false;
    // The name a run gives the file in place of its own or a template's: a sidecar that came
    // after its photo was sorted takes the photo's new stem. Empty: none.
    QString given_name = {};
    // What its text told the rules that ask about it, read once in the scan; none when no rule
    // needed it.
    std::shared_ptr<const ContentFacts> content = {};
};
