#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

#include "platform/native_path.h"

struct RuleIndex;

// What a scan leaves out. The program's own folders (its rules, its history, the folder it runs
// from) are never entered, and where the scanned folder is one of them its files are left alone
// as the program's own; so is the rules file in use wherever it lies. A deep scan also never enters
// the run's target folder when it lies below the scanned folder, nor a folder a condition rule's
// template would fill ({年}/发票 passes over 2026/发票), so that sorted files are not sorted into
// themselves again.
class PassOver {
  public:
    // own_folders, own_files (the rules file in use), target and made_folders are absolute; an
    // empty target is the scanned folder itself. made_folders are the folders kept runs made,
    // passed over where a condition rule's template has no text of its own to tell its folders
    // by ({扩展名}).
    PassOver(const QString& scanned, const QStringList& own_folders, const QStringList& own_files,
             const QString& target, const RuleIndex& rules, const QStringList& made_folders = {});

    // Whether the rules have a template only the folders runs made can tell.
    static bool needs_made_folders(const RuleIndex& rules);

    // Whether the scanned folder lies in one of the program's own folders.
    bool scanned_is_own() const { return own_root; }
    // Whether a scan enters a folder, given below the scanned folder.
    bool enters(const NativePath& relative) const;
    // Whether a file, given below the scanned folder, is one of the program's own.
    bool is_own_file(const NativePath& relative) const;

  private:
    bool own_root = false;
    QSet<QString> skipped;      // below the scanned folder, "/" between folders
    QSet<QString> own;          // files below the scanned folder, as skipped
    QRegularExpression shapes;  // the condition rules' folders, whole paths; invalid: none
};

// The program's own folders: where its rules and history are kept (ORDVALE_HOME included) and
// the folder of the running program.
QStringList program_folders();
