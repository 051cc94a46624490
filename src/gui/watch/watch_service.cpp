#include "gui/watch/watch_service.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "core/history/history.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules_file.h"
#include "core/scan/file_type.h"
#include "core/sort/sort_session.h"
#include "core/watch/folder_watch.h"

namespace {

constexpr int NOTICE_DELAY_MS = 500;  // a burst of change notices makes one look
constexpr int FULL_LOOK_MS = 60 * 1000;
constexpr int RETRY_MISSING_MS = 30 * 1000;
constexpr int FOLLOW_RULES_MS = 2 * 1000;

}  // namespace

class WatchService::Worker : public QObject {
  public:
    Worker(WatchService* service, const RuleStore& rules) : service(service), rules(rules) {}

    // On the worker thread; the rules are the window's, read through what they publish.
    void start() {
        history = std::make_unique<History>(History::default_folder());
        session = std::make_unique<SortSession>(rules, *history, RunKind::watch);
        notices = new QFileSystemWatcher(this);
        connect(notices, &QFileSystemWatcher::directoryChanged, this,
                [this](const QString& folder) { soon(folder); });
        auto* minute = new QTimer(this);
        connect(minute, &QTimer::timeout, this, [this] { look_at_all(); });
        minute->start(FULL_LOOK_MS);
    }

    void set_folders(const std::vector<WatchedFolder>& folders) {
        std::map<QString, Entry> kept;
        for (const WatchedFolder& folder : folders) {
            if (folder.paused) {
                continue;
            }
            auto found = entries.find(folder.folder);
            const bool same =
                found != entries.end() && found->second.watch->settings().target == folder.target &&
                found->second.watch->settings().wait_seconds == folder.wait_seconds &&
                found->second.watch->settings().folder_inode == folder.folder_inode &&
                found->second.watch->settings().folder_device == folder.folder_device &&
                found->second.watch->settings().duplicates == folder.duplicates &&
                found->second.watch->settings().similar == folder.similar &&
                found->second.watch->settings().similarity == folder.similarity;
            if (same) {
                kept.insert(entries.extract(found));
            } else {
                Entry entry = make_entry(folder);
                entry.watch->set_memory(folder.memory);
                entry.remembered = entry.watch->memory_changes();
                kept.emplace(folder.folder, std::move(entry));
            }
        }
        for (const auto& [folder, entry] : entries) {
            notices->removePath(folder);
        }
        entries = std::move(kept);
        for (const auto& [folder, entry] : entries) {
            notices->addPath(folder);
            entry.due->start(0);  // files that came while nobody watched
        }
    }

    void look_at_all() {
        for (const auto& [folder, entry] : entries) {
            entry.due->start(0);
        }
    }

    // Asked by the owner's thread as it goes: a batch under way stops after the file at hand.
    std::stop_source stop;

  private:
    struct Entry {
        std::unique_ptr<FolderWatch> watch;
        std::unique_ptr<QTimer> due;  // the next look at this folder
        bool available = true;
        quint64 remembered = 0;  // the watch's memory changes told so far
    };

    Entry make_entry(const WatchedFolder& folder) {
        Entry entry;
        entry.watch = std::make_unique<FolderWatch>(
            *session,
            FolderWatch::Settings{folder.folder, folder.target, folder.wait_seconds,
                                  folder.folder_device, folder.folder_inode, folder.duplicates,
                                  folder.similar, folder.similarity},
            &FolderWatch::steady_ms);
        entry.due = std::make_unique<QTimer>();
        entry.due->setSingleShot(true);
        const QString name = folder.folder;
        connect(entry.due.get(), &QTimer::timeout, this, [this, name] { look_at(name); });
        return entry;
    }

    void soon(const QString& folder) {
        const auto found = entries.find(folder);
        if (found == entries.end()) {
            return;
        }
        QTimer& due = *found->second.due;
        if (!due.isActive() || due.remainingTime() > NOTICE_DELAY_MS) {
            due.start(NOTICE_DELAY_MS);
        }
    }

    void look_at(const QString& folder) {
        const auto found = entries.find(folder);
        if (found == entries.end()) {
            return;
        }
        Entry& entry = found->second;
        const FolderWatch::Look look = entry.watch->look(stop.get_token());
        if (look.available != entry.available) {
            entry.available = look.available;
            if (look.available) {
                notices->addPath(folder);  // a folder that went away was dropped from the notices
            }
            QMetaObject::invokeMethod(service, [service = service, folder, now = look.available] {
                Q_EMIT service->availability_changed(folder, now);
            });
        }
        // Why the batch ended by itself, if it did.
        const Failure* ended = look.batch && look.batch->failure ? &*look.batch->failure : nullptr;
        const auto ended_by = [ended](FailureCode code) {
            return ended != nullptr && ended->code == code;
        };
        if (look.replaced || ended_by(FailureCode::not_recorded)) {
            // Nothing was moved: sorting on would move files an undo could not reach. The line
            // names why the journal could not be started.
            pause(folder, look.replaced ? FOLDER_REPLACED_TEXT : ended->arguments.value(0));
            return;
        }
        if (look.batch && !look.batch->details.isEmpty()) {
            WatchBatch batch{folder, look.taken, *look.batch, history->latest_run(),
                             look.rewritten};
            QMetaObject::invokeMethod(service, [service = service, batch = std::move(batch)] {
                Q_EMIT service->sorted(batch);
            });
        }
        if (ended_by(FailureCode::record_stopped)) {
            // What was placed stays undoable; nothing more is moved without its record.
            pause(folder, ended->text);
            return;
        }
        if (entry.watch->memory_changes() != entry.remembered) {
            entry.remembered = entry.watch->memory_changes();
            QMetaObject::invokeMethod(service,
                                      [service = service, folder, memory = entry.watch->memory()] {
                                          Q_EMIT service->remembered(folder, memory);
                                      });
        }
        if (!look.available) {
            entry.due->start(RETRY_MISSING_MS);
        } else if (look.next_due >= 0) {
            entry.due->start(
                static_cast<int>(std::max<qint64>(0, look.next_due - FolderWatch::steady_ms())));
        }
    }

    void pause(const QString folder, const QString reason) {  // copies: the entry goes
        notices->removePath(folder);
        entries.erase(folder);
        QMetaObject::invokeMethod(service, [service = service, folder, reason] {
            Q_EMIT service->paused(folder, reason);
        });
    }

    WatchService* service;
    const RuleStore& rules;
    std::unique_ptr<History> history;
    std::unique_ptr<SortSession> session;  // over the two above, as the watch's runs
    QFileSystemWatcher* notices = nullptr;
    std::map<QString, Entry> entries;
};

WatchService::WatchService(RuleStore& rules, QObject* parent)
    : QObject(parent), thread(new QThread(this)), worker(new Worker(this, rules)) {
    load_type_table();  // here, before the worker recognises types (see MainWindow)
    // The rules file edited by hand or by another process: a change counts from the next batch.
    // The store's layers belong to this thread, so it is followed here.
    auto* follow = new QTimer(this);
    connect(follow, &QTimer::timeout, this, [this, &rules] {
        if (rules.reload_if_changed()) {
            Q_EMIT rules_reloaded();
        }
    });
    follow->start(FOLLOW_RULES_MS);
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    QMetaObject::invokeMethod(worker, [worker = worker] { worker->start(); });
}

WatchService::~WatchService() {
    end_work();
}

void WatchService::end_work() {
    if (ended) {
        return;  // the worker goes with its thread's end
    }
    ended = true;
    worker->stop.request_stop();
    thread->quit();
    thread->wait();
}

void WatchService::watch(const std::vector<WatchedFolder>& folders) {
    QMetaObject::invokeMethod(worker, [worker = worker, folders] { worker->set_folders(folders); });
}

void WatchService::look_at_all() {
    QMetaObject::invokeMethod(worker, [worker = worker] { worker->look_at_all(); });
}
