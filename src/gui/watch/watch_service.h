#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

#include "core/model/classification_result.h"
#include "core/model/file_item.h"
#include "core/model/run_summary.h"
#include "core/watch/watch_file.h"

// What one automatic batch did.
struct WatchBatch {
    QString folder;
    QList<FileItem> taken;
    ClassificationResult result;
    std::optional<RunSummary> undoable;  // the newest run an undo would take back, after it
    QSet<QString> rewritten = {};        // files that waited longer: written again after a batch
};

class QThread;
class RuleStore;

// Sorts the watched folders in the background, on a worker thread of its own with the window's
// rules (the change a rule edit made is in force even where its file could not be written) and a
// history of its own: a folder is looked at shortly after the system reports a change in it, when a
// file waiting there has waited long enough, and in full every minute (network folders and
// overflowing queues lose notices); a folder that is not there is tried again every 30 seconds.
// Nothing runs while nothing changes but the minute's look. Outcomes come back by queued calls
// as signals on this object's thread.
class WatchService : public QObject {
    Q_OBJECT
  public:
    // rules outlives the service; its file is followed for changes made elsewhere.
    explicit WatchService(RuleStore& rules, QObject* parent = nullptr);
    // Stops a batch under way after the file at hand and ends the worker.
    ~WatchService() override;
    // The same, before the service itself goes: for an owner whose rules go before its children
    // (the window's members before the objects it parents). Nothing is looked at afterwards.
    void end_work();

    // What to watch from now on: the folders that are not paused. Folders watched before keep
    // what they know (files waiting, files an undo put back).
    void watch(const std::vector<WatchedFolder>& folders);

    // Looks at every folder now, as the minute's look does.
    void look_at_all();

  Q_SIGNALS:
    // The rules file was changed elsewhere and read again.
    void rules_reloaded();
    // A batch was sorted in a watched folder.
    void sorted(const WatchBatch& batch);
    // What the watch of a folder remembers changed (to be kept in watch.json).
    void remembered(const QString& folder, const WatchMemory& memory);
    // A watched folder went away, or came back.
    void availability_changed(const QString& folder, bool available);
    // A folder's watch stopped by itself (its batch could not be journaled): it stays stopped
    // until watch() is given it again.
    void paused(const QString& folder, const QString& reason);

  private:
    class Worker;
    QThread* thread;
    Worker* worker;  // lives on thread
    bool ended = false;
};
