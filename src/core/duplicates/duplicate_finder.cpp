#include "duplicates/duplicate_finder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <memory>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "duplicates/same_content.h"
#include "platform/read_only_file.h"
#include "scan/dir_listing.h"

namespace {

// The bytes hashed first: files that differ mostly differ here, and one read tells.
constexpr qint64 HEAD = 4096;

// A file that may repeat another: a record, or a file already in a destination folder.
struct Candidate {
    int record = -1;  // the record's index; -1 for a file in a destination folder
    qint64 size = 0;
    NativePath path;  // a destination file's path; a record's is made when it is read
    QString shown;    // a destination file's path
    QString folder;   // a destination file's folder, as records name it (target_folder)
    quint64 hash = 0;
};

using Group = std::vector<Candidate*>;

struct IdentityHash {
    size_t operator()(const std::pair<quint64, quint64>& id) const {
        return std::hash<quint64>{}(id.first * 0x9E3779B97F4A7C15ULL ^ id.second);
    }
};

class Search {
  public:
    Search(QList<FileItem>& files, const DuplicateSearch& options)
        : files(files), options(options) {
        if (options.keep.kind == KeepKind::in_folders) {
            for (const QString& folder : options.keep.folders) {
                kept_in.append(with_slash(folder_itself(folder)));
            }
        }
    }

    bool run() {
        for (FileItem& item : files) {
            item.set_duplicate_of({});
        }
        collect_records();
        if (!options.target.empty()) {
            if (options.keep.kind == KeepKind::sorted) {
                collect_sorted_files();
            } else {
                collect_destination_files();
            }
        }
        // Records first within a size, so that a destination file that is a record itself is
        // the one dropped as a second name.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.size < b.size; });
        count_work();
        for (size_t start = 0; start < candidates.size();) {
            size_t end = start + 1;
            while (end < candidates.size() && candidates[end].size == candidates[start].size) {
                ++end;
            }
            if (!same_size(start, end)) {
                for (FileItem& item : files) {
                    item.set_duplicate_of({});
                }
                return false;
            }
            start = end;
        }
        return true;
    }

  private:
    void collect_records() {
        for (int i = 0; i < files.size(); ++i) {
            const FileItem& item = files[i];
            // A name that is no valid UTF-8 has no text path a report could name: left out.
            if (item.size > 0 && item.left_alone == LeftAlone::no && item.native_path().empty()) {
                candidates.push_back({i, item.size, {}, {}, {}, 0});
                sizes_by_folder[item.target_folder].insert(item.size);
            }
        }
    }

    // The files already in each destination folder that share a size with a record going there.
    void collect_destination_files() {
        for (auto it = sizes_by_folder.cbegin(); it != sizes_by_folder.cend(); ++it) {
            QString nested = it.key();
#ifdef Q_OS_WIN
            nested.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
            add_files_in(native_join(options.target, to_native_name(nested)), false, it.value(),
                         it.key());
        }
    }

    // The files anywhere in the target's category folders that share a size with a record.
    void collect_sorted_files() {
        QSet<qint64> sizes;
        QSet<QString> tops;
        for (auto it = sizes_by_folder.cbegin(); it != sizes_by_folder.cend(); ++it) {
            sizes.unite(it.value());
            tops.insert(it.key().section(QLatin1Char('/'), 0, 0));
        }
        for (const QString& top : std::as_const(tops)) {
            add_files_in(native_join(options.target, to_native_name(top)), true, sizes, top);
        }
    }

    // The files of a folder (deep: at any depth) of one of the sizes, as candidates of that
    // destination folder; a name that is no valid UTF-8 has no text a report could name.
    void add_files_in(const NativePath& folder, bool deep, const QSet<qint64>& sizes,
                      const QString& destination) {
        Listing entries;
        if (list_entries(folder, deep, entries).error != 0) {
            return;
        }
        for (const ListedEntry& entry : entries) {
            if (!entry.ok || entry.is_dir || entry.followed_dir || !sizes.contains(entry.size)) {
                continue;
            }
            NativePath path = native_join(folder, entry.relative);
            QString shown = from_native(path);
            if (to_native(shown) != path) {
                continue;
            }
            candidates.push_back(
                {-1, entry.size, std::move(path), std::move(shown), destination, 0});
        }
    }

    // A folder as the one it is, its links followed; as written where it cannot be read.
    static QString folder_itself(const QString& folder) {
        const QFileInfo info(folder);
        const QString real = info.canonicalFilePath();
        return real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real;
    }

    static QString with_slash(const QString& folder) {
        return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    }

    // The first of the chosen folders that holds the record (at any depth), both named as the
    // folders they are, whatever links lead to them; -1 for none.
    int chosen_folder_of(int record) {
        if (kept_in.isEmpty()) {
            return -1;
        }
        const QString& listed = files[record].path;
        const QString parent = listed.left(listed.size() - files[record].name.size());
        auto real = real_folders.constFind(parent);
        if (real == real_folders.cend()) {
            real = real_folders.insert(parent, with_slash(folder_itself(parent)));
        }
        const QString path = *real + files[record].name;
#ifdef Q_OS_WIN
        const Qt::CaseSensitivity names = Qt::CaseInsensitive;
#else
        const Qt::CaseSensitivity names = Qt::CaseSensitive;
#endif
        for (int i = 0; i < kept_in.size(); ++i) {
            if (path.startsWith(kept_in[i], names)) {
                return i;
            }
        }
        return -1;
    }

    void count_work() {
        for (size_t start = 0; start < candidates.size();) {
            size_t end = start + 1;
            while (end < candidates.size() && candidates[end].size == candidates[start].size) {
                ++end;
            }
            total += end - start > 1 ? static_cast<int>(end - start) : 0;
            start = end;
        }
    }

    NativePath path_of(const Candidate& candidate) const {
        return candidate.record < 0 ? candidate.path : to_native(files[candidate.record].path);
    }

    bool stopped() const {
        return options.should_stop && options.should_stop();
    }

    void tell_progress() {
        ++done;
        if (options.progress && (done % 256 == 0 || done == total)) {
            options.progress(done, total);
        }
    }

    // One size: hashed by their first bytes, then (for larger files) by all of them, then
    // confirmed byte by byte within each hash.
    bool same_size(size_t start, size_t end) {
        if (end - start < 2) {
            return true;
        }
        Group group;
        std::unordered_set<std::pair<quint64, quint64>, IdentityHash>
            seen;  // one file under two names is one file
        const qint64 size = candidates[start].size;
        for (size_t i = start; i < end; ++i) {
            if (stopped()) {
                return false;
            }
            tell_progress();
            Candidate& candidate = candidates[i];
            const ReadOnlyFile file(path_of(candidate));
            if (!file.is_open() || file.size() != size || !seen.insert(file.identity()).second) {
                continue;
            }
            const std::optional<quint64> hash = reader.hash(file, std::min(size, HEAD));
            if (hash) {
                candidate.hash = *hash;
                group.push_back(&candidate);
            }
        }
        for (Group& same_head : split_by_hash(std::move(group))) {
            if (size <= HEAD) {
                if (!confirm(same_head, size)) {
                    return false;
                }
                continue;
            }
            for (Candidate* candidate : same_head) {
                if (stopped()) {
                    return false;
                }
                const ReadOnlyFile file(path_of(*candidate));
                const std::optional<quint64> hash =
                    file.size() == size ? reader.hash(file, size) : std::nullopt;
                candidate->hash = hash.value_or(0);
            }
            for (Group& same_hash : split_by_hash(std::move(same_head))) {
                if (!confirm(same_hash, size)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The runs of equal hashes with more than one file.
    static std::vector<Group> split_by_hash(Group group) {
        std::stable_sort(group.begin(), group.end(),
                         [](const Candidate* a, const Candidate* b) { return a->hash < b->hash; });
        std::vector<Group> runs;
        for (size_t start = 0; start < group.size();) {
            size_t end = start + 1;
            while (end < group.size() && group[end]->hash == group[start]->hash) {
                ++end;
            }
            if (end - start > 1) {
                runs.emplace_back(group.begin() + static_cast<std::ptrdiff_t>(start),
                                  group.begin() + static_cast<std::ptrdiff_t>(end));
            }
            start = end;
        }
        return runs;
    }

    // Splits files of one hash into sets of identical bytes, each compared with its first file.
    bool confirm(Group group, qint64 size) {
        while (group.size() > 1) {
            const ReadOnlyFile first(path_of(*group.front()));
            Group same{group.front()};
            Group rest;
            for (size_t i = 1; i < group.size(); ++i) {
                if (stopped()) {
                    return false;
                }
                const ReadOnlyFile other(path_of(*group[i]));
                const bool equal = first.size() == size && other.size() == size &&
                                   reader.same_bytes(first, other, size, options.should_stop);
                (equal ? same : rest).push_back(group[i]);
            }
            if (same.size() > 1) {
                mark(same);
            }
            group = std::move(rest);
        }
        return !stopped();
    }

    // One set of identical files: records repeat a file already in their destination folder,
    // or else the kept one among the others.
    void mark(const Group& same) {
        std::vector<int> rest;
        for (const Candidate* candidate : same) {
            if (candidate->record < 0) {
                continue;
            }
            FileItem& item = files[candidate->record];
            const bool any_sorted = options.keep.kind == KeepKind::sorted;
            const auto there = std::find_if(same.begin(), same.end(), [&](const Candidate* other) {
                return other->record < 0 && (any_sorted || other->folder == item.target_folder);
            });
            // The copy in a chosen folder is the one that stays, even beside a sorted twin.
            if (there != same.end() && chosen_folder_of(candidate->record) < 0) {
                item.set_duplicate_of((*there)->shown);
            } else {
                rest.push_back(candidate->record);
            }
        }
        if (rest.size() < 2) {
            return;
        }
        const auto age = [this](int record) {
            const qint64 mtime = files[record].mtime_ns;
            return mtime < 0 ? std::numeric_limits<qint64>::max() : mtime;
        };
        // Outside every chosen folder counts as after them all.
        const auto chosen = [this](int record) {
            const int folder = chosen_folder_of(record);
            return folder < 0 ? std::numeric_limits<int>::max() : folder;
        };
        const int kept = *std::min_element(rest.begin(), rest.end(), [&](int a, int b) {
            return std::tuple(chosen(a), age(a), files[a].name.size(), a) <
                   std::tuple(chosen(b), age(b), files[b].name.size(), b);
        });
        for (const int record : rest) {
            if (record != kept) {
                files[record].set_duplicate_of(files[kept].path);
            }
        }
    }

    QList<FileItem>& files;
    const DuplicateSearch& options;
    std::vector<Candidate> candidates;
    QHash<QString, QSet<qint64>> sizes_by_folder;
    QStringList kept_in;  // the chosen folders, links followed, each with a '/' at its end
    QHash<QString, QString> real_folders;  // records' folders as listed, to the folders they are
    ContentReader reader;
    int total = 0;
    int done = 0;
};

}  // namespace

bool find_duplicates(QList<FileItem>& files, const DuplicateSearch& search) {
    return Search(files, search).run();
}
