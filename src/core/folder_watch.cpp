#include "folder_watch.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <utility>

#include "history.h"
#include "write_check.h"

namespace {

// A file that could not be placed is tried again after 1, 2, 4 … minutes, at most an hour.
constexpr qint64 RETRY_AFTER_FAILURE_MS = 60 * 1000;
constexpr qint64 LONGEST_RETRY_MS = 60 * 60 * 1000;

NativePath native_of(const FileItem& item) {
    return item.native_path.empty() ? to_native(item.path) : item.native_path;
}

}  // namespace

qint64 FolderWatch::steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

FolderWatch::FolderWatch(FileClassifier& classifier, Settings settings, Clock clock)
    : classifier(classifier),
      config(std::move(settings)),
      clock(clock ? std::move(clock) : Clock(&FolderWatch::steady_ms)) {
    // Every run a watch makes is kept among the watched folders' runs.
    classifier.set_run_kind(RunKind::watch);
}

QString FolderWatch::target_folder() const {
    return config.target.isEmpty() ? config.folder : config.target;
}

// Nothing is written where a folder is missing: a mount point whose disk is gone stays empty.
bool FolderWatch::folders_there() const {
    return QFileInfo(config.folder).isDir() && QFileInfo(target_folder()).isDir();
}

// Whether a file stays out of batches whatever its age: by its name or attributes, left alone
// for good, or put back by an undo and not changed since.
bool FolderWatch::passed_over(const FileItem& item) {
    if (item.left_alone != LeftAlone::no || kept.contains(item.name)) {
        return true;
    }
    const auto back = put_back.constFind(item.name);
    if (back == put_back.cend()) {
        return false;
    }
    if (*back == Stamp{item.size, item.mtime_ns}) {
        return true;
    }
    put_back.erase(back);  // changed since the undo: an ordinary file again
    ++changes;
    return false;
}

// Whether a file that kept its size and time for the wait is done. Where the system cannot
// tell whether another process writes it, unknown is never taken for free: the file waits one
// more full wait and is done only if its size, modification and change time held over it.
bool FolderWatch::is_complete(const NativePath& path, Seen& state) {
    switch (write_state(path)) {
        case WriteState::free:
            return true;
        case WriteState::held:
            state.unknown_since.reset();
            return false;
        case WriteState::unknown:
            break;
    }
    const std::optional<FileIdentity> now = file_identity(path);
    if (now && state.unknown_since && *now == *state.unknown_since) {
        return true;
    }
    state.unknown_since = now;
    return false;
}

FolderWatch::Look FolderWatch::look() {
    Look result;
    if (!folders_there()) {
        result.available = false;
        seen.clear();
        return result;
    }
    if (config.folder_device != 0 || config.folder_inode != 0) {
        const std::optional<FileIdentity> now = file_identity(to_native(config.folder), true);
        if (now && (now->device != config.folder_device || now->inode != config.folder_inode)) {
            // Another disk at the mount point, a link pointed elsewhere: its files were never
            // asked about.
            result.replaced = true;
            seen.clear();
            return result;
        }
    }
    const qint64 now = clock();
    QHash<QString, Seen> waiting;
    QList<FileItem> complete;
    for (const FileItem& item : classifier.scan_files(config.folder, false)) {
        if (passed_over(item)) {
            continue;
        }
        const Stamp stamp{item.size, item.mtime_ns};
        const auto away = sorted_away.constFind(item.name);
        bool rewritten = false;
        if (away != sorted_away.cend() && !seen.contains(item.name)) {
            const bool undone = *away == stamp;
            forget_sorted(item.name);
            if (undone) {  // an undo put it back: sorting it again would undo the undo
                put_back.insert(item.name, stamp);
                continue;
            }
            // A writer that closes the file between pieces (a resumed download, a log) writes
            // on where the last piece was taken from: the rest waits until it is surely done.
            const auto moved = moved_at.constFind(item.name);
            rewritten = moved != moved_at.cend() && now - *moved < REWRITE_WINDOW_MS;
        }
        Seen state = seen.value(item.name, Seen{item.size, item.mtime_ns, now, {}, rewritten});
        if (state.size != item.size || state.mtime_ns != item.mtime_ns) {
            state = Seen{item.size, item.mtime_ns, now, {}, state.rewritten};
        }
        if (now - state.since >= wait_for(state)) {
            if (is_complete(native_of(item), state)) {
                if (state.rewritten) {
                    result.rewritten.insert(item.path);
                }
                complete.append(item);
                continue;
            }
            state.since = now;  // still being written, or not known: it waits again
        }
        waiting.insert(item.name, state);
    }
    seen = std::move(waiting);
    if (!complete.isEmpty() && folders_there()) {
        result.batch = classifier.classify_files(complete, target_folder(), QStringLiteral("move"));
        // The target went away during the batch: the folder is unavailable until it is back.
        result.available = result.batch->stop_reason.isEmpty();
        remember_sorted(complete, *result.batch);
        result.taken = std::move(complete);
    }
    for (const Seen& state : std::as_const(seen)) {
        const qint64 due = state.since + wait_for(state);
        result.next_due = result.next_due < 0 ? due : std::min(result.next_due, due);
    }
    return result;
}

qint64 FolderWatch::wait_for(const Seen& state) const {
    const qint64 wait = qint64{config.wait_seconds} * 1000;
    return state.rewritten ? std::max(wait * REWRITE_WAIT_FACTOR, REWRITE_MIN_WAIT_MS) : wait;
}

// Files moved are known again if an undo brings them back; files that could not be moved are
// tried again a minute later, not at every look.
void FolderWatch::remember_sorted(const QList<FileItem>& taken,
                                  const ClassificationResult& result) {
    QHash<QString, const FileItem*> by_path;
    for (const FileItem& item : taken) {
        by_path.insert(item.path, &item);
    }
    const qint64 wait = qint64{config.wait_seconds} * 1000;
    for (const DetailEntry& detail : result.details) {
        const FileItem* item = by_path.value(detail.path);
        if (item == nullptr) {
            continue;
        }
        if (detail.status == QLatin1String("success")) {
            failures.remove(item->name);
            if (!sorted_away.contains(item->name)) {
                sorted_order.append(item->name);
            }
            sorted_away.insert(item->name, Stamp{item->size, item->mtime_ns});
            moved_at.insert(item->name, clock());
            ++changes;
        } else if (detail.status == QLatin1String("fail")) {
            const int failed = failures.value(item->name, 0);
            failures.insert(item->name, failed + 1);
            const qint64 pause =
                std::min(LONGEST_RETRY_MS, RETRY_AFTER_FAILURE_MS << std::min(failed, 6));
            seen.insert(item->name, Seen{item->size, item->mtime_ns, clock() + pause - wait, {}});
        }
    }
    trim_memory();
}

void FolderWatch::forget_sorted(const QString& name) {
    sorted_away.remove(name);
    sorted_order.removeOne(name);
    ++changes;
}

WatchMemory FolderWatch::memory() const {
    WatchMemory memory;
    for (const QString& name : sorted_order) {
        const Stamp stamp = sorted_away.value(name);
        memory.sorted_away.push_back({name, stamp.first, stamp.second});
    }
    for (const auto& [name, stamp] : put_back.asKeyValueRange()) {
        memory.put_back.push_back({name, stamp.first, stamp.second});
    }
    std::sort(memory.put_back.begin(), memory.put_back.end(),
              [](const KnownFile& a, const KnownFile& b) { return a.name < b.name; });
    return memory;
}

void FolderWatch::set_memory(const WatchMemory& memory) {
    sorted_away.clear();
    sorted_order.clear();
    put_back.clear();
    for (const KnownFile& file : memory.sorted_away) {
        if (!sorted_away.contains(file.name)) {
            sorted_order.append(file.name);
        }
        sorted_away.insert(file.name, Stamp{file.size, file.mtime_ns});
    }
    for (const KnownFile& file : memory.put_back) {
        put_back.insert(file.name, Stamp{file.size, file.mtime_ns});
    }
    trim_memory();
}

void FolderWatch::trim_memory() {
    while (sorted_order.size() > MEMORY_FILES) {
        sorted_away.remove(sorted_order.takeFirst());
    }
}

int FolderWatch::sortable_now() {
    if (!folders_there()) {
        return 0;
    }
    const QList<FileItem> files = classifier.scan_files(config.folder, false);
    return static_cast<int>(std::count_if(
        files.begin(), files.end(), [this](const FileItem& item) { return !passed_over(item); }));
}

void FolderWatch::leave_present_alone() {
    for (const FileItem& item : classifier.scan_files(config.folder, false)) {
        kept.insert(item.name);
    }
    seen.clear();
}

QStringList FolderWatch::kept_names() const {
    QStringList names(kept.begin(), kept.end());
    names.sort();
    return names;
}

void FolderWatch::set_kept_names(const QStringList& names) {
    kept = QSet<QString>(names.begin(), names.end());
}
