#include "similar/similar_sets.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "similar/perceptual_hash.h"

namespace {

// A metric tree over Hamming distances: each node's children lie at a known distance from it,
// so that a search within a radius enters only the children whose distance can hold a match.
class HashTree {
  public:
    explicit HashTree(const std::vector<SetPhoto>& photos) : photos(photos) {
        nodes.reserve(photos.size());
        for (size_t i = 0; i < photos.size(); ++i) {
            insert(static_cast<int>(i));
        }
    }

    // The positions of the photos within radius of hash.
    void within(quint64 hash, int radius, std::vector<std::pair<int, int>>& found) const {
        found.clear();
        if (nodes.empty()) {
            return;
        }
        std::vector<int> pending{0};
        while (!pending.empty()) {
            const Node& node = nodes[static_cast<size_t>(pending.back())];
            pending.pop_back();
            const int distance = hash_distance(hash, node.hash);
            if (distance <= radius) {
                for (const int photo : node.photos) {
                    found.emplace_back(photo, distance);
                }
            }
            for (const auto& [edge, child] : node.children) {
                if (edge >= distance - radius && edge <= distance + radius) {
                    pending.push_back(child);
                }
            }
        }
    }

  private:
    // One hash and all the photos of it: a thousand photos alike make one node, not a chain.
    struct Node {
        quint64 hash = 0;
        std::vector<int> photos;
        std::vector<std::pair<int, int>> children;  // distance, node
    };

    void insert(int photo) {
        const quint64 hash = photos[static_cast<size_t>(photo)].hash;
        if (nodes.empty()) {
            nodes.push_back({hash, {photo}, {}});
            return;
        }
        for (size_t at = 0;;) {
            const int distance = hash_distance(hash, nodes[at].hash);
            if (distance == 0) {
                nodes[at].photos.push_back(photo);
                return;
            }
            const auto child =
                std::find_if(nodes[at].children.begin(), nodes[at].children.end(),
                             [distance](const auto& edge) { return edge.first == distance; });
            if (child == nodes[at].children.end()) {
                nodes[at].children.emplace_back(distance, static_cast<int>(nodes.size()));
                nodes.push_back({hash, {photo}, {}});
                return;
            }
            at = static_cast<size_t>(child->second);
        }
    }

    const std::vector<SetPhoto>& photos;
    std::vector<Node> nodes;
};

}  // namespace

bool kept_before(const SetPhoto& one, const SetPhoto& other) {
    const auto age = [](const SetPhoto& photo) {
        return photo.mtime_ns < 0 ? std::numeric_limits<qint64>::max() : photo.mtime_ns;
    };
    return std::tuple(-one.pixels, -one.size, age(one), one.index) <
           std::tuple(-other.pixels, -other.size, age(other), other.index);
}

std::vector<SimilarSet> similar_sets(std::vector<SetPhoto> photos, int max_distance) {
    std::sort(photos.begin(), photos.end(), kept_before);
    const HashTree tree(photos);
    std::vector<bool> taken(photos.size(), false);
    std::vector<SimilarSet> sets;
    std::vector<std::pair<int, int>> near;
    for (size_t i = 0; i < photos.size(); ++i) {
        if (taken[i]) {
            continue;
        }
        taken[i] = true;
        tree.within(photos[i].hash, max_distance, near);
        SimilarSet set{photos[i].index, {}};
        std::sort(near.begin(), near.end());  // in the order they are kept
        for (const auto& [at, distance] : near) {
            if (!taken[static_cast<size_t>(at)]) {
                taken[static_cast<size_t>(at)] = true;
                set.others.push_back({photos[static_cast<size_t>(at)].index, distance});
            }
        }
        if (!set.others.empty()) {
            sets.push_back(std::move(set));
        }
    }
    return sets;
}
