#pragma once

#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <memory>
#include <utility>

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

// What a search for similar photos found of a photo: the photo of its set that a run keeps
// (its path), and how far apart their perceptual hashes are in bits (kept empty: none found,
// or this one is kept); why it could not be compared; its hash, where it was.
struct SimilarMark {
    QString kept;
    int distance = 0;
    QString problem;  // "无法比较：…"
    quint64 hash = 0;

    bool operator==(const SimilarMark&) const = default;
};

// The facts few records have, kept in one block apart from the record: a record without any
// of them costs one pointer for all of them, and copies of a record share the block until one
// of them changes it.
struct FileItemRareFacts : QSharedData {
    NativePath native_path;
    QString duplicate_of;
    SimilarMark similar;
    QString given_name;
    std::shared_ptr<const ContentFacts> content;
    bool invoice_xml = false;
    bool camera_folder = false;
};

// One scanned file.
struct FileItem {
    FileItem() = default;
    FileItem(QString path, QString name, QString extension, qint64 size, QString category,
             QString target_folder, NativePath native_path = {}, qint64 mtime_ns = -1,
             LeftAlone left_alone = LeftAlone::no)
        : path(std::move(path)),
          name(std::move(name)),
          extension(std::move(extension)),
          size(size),
          category(std::move(category)),
          target_folder(std::move(target_folder)),
          mtime_ns(mtime_ns),
          left_alone(left_alone) {
        set_native_path(std::move(native_path));
    }

    QString path;
    QString name;
    QString extension;
    qint64 size = 0;
    QString category;
    QString target_folder;
    qint64 mtime_ns = -1;  // modification time when scanned, nanoseconds since 1970; -1 unknown
    LeftAlone left_alone = LeftAlone::no;  // a run reports it as skipped and never touches it
    // What the content says the file is, for a file whose extension no rule lists; unknown
    // otherwise, and when the content says nothing either.
    FileKind kind = FileKind::unknown;

    // The file's path as the file system takes it, where the shown path does not give it back
    // exactly (a name that is no valid UTF-8); empty otherwise.
    const NativePath& native_path() const {
        return rare_ ? rare_->native_path : none().native_path;
    }
    void set_native_path(NativePath path) {
        if (path != native_path()) {
            rare().native_path = std::move(path);
        }
    }
    // The file whose bytes this one repeats, as found after the scan: another record's path, or
    // a file already in this record's destination folder. Empty when none was found (or looked
    // for); a run confirms it byte by byte before it acts on it.
    const QString& duplicate_of() const {
        return rare_ ? rare_->duplicate_of : none().duplicate_of;
    }
    void set_duplicate_of(QString path) {
        if (path != duplicate_of()) {
            rare().duplicate_of = std::move(path);
        }
    }
    // What a search for similar photos found of this one (see SimilarMark); nothing when none
    // was made, or it found nothing.
    const SimilarMark& similar() const { return rare_ ? rare_->similar : none().similar; }
    void set_similar(SimilarMark mark) {
        if (!(mark == similar())) {
            rare().similar = std::move(mark);
        }
    }
    // The photo of its set that a run keeps in its place; empty for none.
    const QString& similar_to() const { return similar().kept; }
    // An .xml whose root element is an e-invoice's, as read where a .pdf or .ofd of its stem
    // lies beside it: only then is it that invoice's part.
    bool invoice_xml() const { return rare_ && rare_->invoice_xml; }
    void set_invoice_xml(bool is) {
        if (is != invoice_xml()) {
            rare().invoice_xml = is;
        }
    }
    // A file that lies in a camera's or an app's folder (DCIM/100CANON, Camera, WeiXin…) where
    // kept folders were asked for: it goes to its category's date folders as a loose file does,
    // that folder's name not kept.
    bool camera_folder() const { return rare_ && rare_->camera_folder; }
    void set_camera_folder(bool is) {
        if (is != camera_folder()) {
            rare().camera_folder = is;
        }
    }
    // The name a run gives the file in place of its own or a template's: a sidecar that came
    // after its photo was sorted takes the photo's new stem. Empty: none.
    const QString& given_name() const { return rare_ ? rare_->given_name : none().given_name; }
    void set_given_name(QString name) {
        if (name != given_name()) {
            rare().given_name = std::move(name);
        }
    }
    // What its text told the rules that ask about it, read once in the scan; none when no rule
    // needed it.
    const std::shared_ptr<const ContentFacts>& content() const {
        return rare_ ? rare_->content : none().content;
    }
    void set_content(std::shared_ptr<const ContentFacts> facts) {
        if (facts != content()) {
            rare().content = std::move(facts);
        }
    }

  private:
    FileItemRareFacts& rare() {
        if (!rare_) {
            rare_ = new FileItemRareFacts;
        }
        return *rare_;
    }
    static const FileItemRareFacts& none() {
        static const FileItemRareFacts empty;
        return empty;
    }
    // Made when a fact is first set; a change to a shared block copies it first.
    QSharedDataPointer<FileItemRareFacts> rare_;
};

// Nothing in a record points into the record itself: a list of them grows by moving its bytes.
Q_DECLARE_TYPEINFO(FileItem, Q_RELOCATABLE_TYPE);
