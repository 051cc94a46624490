#include "similar/similar_search.h"

#include <vector>

#include "duplicates/same_content.h"
#include "platform/native_path.h"
#include "platform/read_only_file.h"
#include "similar/hash_cache.h"
#include "similar/perceptual_hash.h"
#include "similar/photo_look.h"
#include "similar/similar_sets.h"

namespace {

bool compared(const FileItem& item) {
    return item.size > 0 && item.left_alone == LeftAlone::no && item.native_path().empty() &&
           item.duplicate_of().isEmpty() && is_comparable_photo(item.extension);
}

void clear_marks(QList<FileItem>& files) {
    for (FileItem& item : files) {
        item.set_similar({});
    }
}

// The photo's hash: the cache's, or read now (and kept in the cache). Nothing for a file that
// cannot be opened.
std::optional<HashedPhoto> hashed(const FileItem& item, PhotoHashCache& cache,
                                  const SimilarSearch& search) {
    const ReadOnlyFile file(to_native(item.path));
    if (!file.is_open()) {
        return std::nullopt;
    }
    const auto [device, inode] = file.identity();
    const PhotoKey key{device, inode, file.size(), item.mtime_ns};
    if (std::optional<HashedPhoto> known = cache.find(key)) {
        return known;
    }
    if (search.reading) {
        search.reading(item.path);
    }
    const PhotoLook look = photo_look(file);
    const HashedPhoto photo{look.problem == LookProblem::none ? perceptual_hash(look.image) : 0,
                            static_cast<quint32>(look.width), static_cast<quint32>(look.height),
                            look.problem};
    cache.put(key, photo);
    return photo;
}

}  // namespace

bool find_similar(QList<FileItem>& files, const SimilarSearch& search) {
    clear_marks(files);
    std::vector<int> records;
    for (int i = 0; i < files.size(); ++i) {
        if (!search.passed_over.contains(i) && compared(files[i])) {
            records.push_back(i);
        }
    }
    PhotoHashCache cache(search.cache_path);
    std::vector<SetPhoto> photos;
    photos.reserve(records.size());
    const int total = static_cast<int>(records.size());
    for (int done = 0; done < total; ++done) {
        if (search.should_stop && search.should_stop()) {
            (void)cache.save();  // what was read stays read
            clear_marks(files);
            return false;
        }
        FileItem& item = files[records[static_cast<size_t>(done)]];
        if (const std::optional<HashedPhoto> photo = hashed(item, cache, search)) {
            if (photo->problem != LookProblem::none) {
                item.set_similar({{}, 0, look_problem_text(photo->problem), 0});
            } else {
                item.set_similar({{}, 0, {}, photo->hash});
                photos.push_back({photo->hash, qint64{photo->width} * photo->height, item.size,
                                  item.mtime_ns, records[static_cast<size_t>(done)]});
            }
        }
        if (search.progress && ((done + 1) % 64 == 0 || done + 1 == total)) {
            search.progress(done + 1, total);
        }
    }
    (void)cache.save();  // a cache not written costs the next search time, nothing else
    for (const SimilarSet& set : similar_sets(std::move(photos), search.max_distance)) {
        const FileItem& kept = files[set.kept];
        for (const SimilarSet::Other& other : set.others) {
            FileItem& item = files[other.index];
            // The same bytes look the same: such a file is a duplicate, the duplicates' choice.
            if (other.distance == 0 && item.size == kept.size &&
                same_content(to_native(item.path), to_native(kept.path), search.should_stop)) {
                continue;
            }
            item.set_similar({kept.path, other.distance, {}, item.similar().hash});
        }
    }
    if (search.should_stop && search.should_stop()) {
        clear_marks(files);
        return false;
    }
    return true;
}

bool keep_similar(QList<FileItem>& files, int record) {
    if (record < 0 || record >= files.size()) {
        return false;
    }
    const QString chosen = files[record].path;
    const QString kept = files[record].similar_to().isEmpty() ? chosen : files[record].similar_to();
    const quint64 hash = files[record].similar().hash;
    bool in_set = false;
    for (FileItem& item : files) {
        if (item.similar_to() == kept || item.path == kept) {
            in_set = in_set || item.path != chosen;
            if (item.path == chosen) {
                item.set_similar({{}, 0, {}, hash});
            } else {
                item.set_similar(
                    {chosen, hash_distance(item.similar().hash, hash), {}, item.similar().hash});
            }
        }
    }
    return in_set;
}
