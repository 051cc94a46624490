#pragma once

#include <QtGlobal>

#include <vector>

// A photo as the sets are made of it.
struct SetPhoto {
    quint64 hash = 0;
    qint64 pixels = 0;     // 0 where not known
    qint64 size = 0;       // bytes
    qint64 mtime_ns = -1;  // -1 where not known
    int index = 0;         // the caller's, told back in the sets
};

// A set of similar photos: the one kept and the others, each with its distance to the kept one.
struct SimilarSet {
    struct Other {
        int index = 0;
        int distance = 0;
    };
    int kept = 0;
    std::vector<Other> others;
};

// Whether a set keeps one photo rather than the other: the one of more pixels, then the larger
// file, then the older one (a known time before an unknown one), then the one first given.
bool kept_before(const SetPhoto& one, const SetPhoto& other);

// The sets of photos within max_distance bits of one another. Photos are taken in the order a
// set keeps them: each one not yet in a set keeps all those within max_distance of it that are
// not in a set yet. Found through a BK-tree: each photo asks for its neighbours only, not for
// every other photo.
std::vector<SimilarSet> similar_sets(std::vector<SetPhoto> photos, int max_distance);
