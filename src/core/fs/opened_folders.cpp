// What opened folders are on every system: the cache, its bounds, the nearest held folder.
#include "fs/opened_folders.h"

namespace {

constexpr size_t MAX_HELD = 256;  // well below the descriptors (handles) a process may hold

}  // namespace

OpenedFolder::OpenedFolder(FolderHandle handle, NativePath path,
                           std::shared_ptr<const OpenedFolder> above)
    : held(handle), where(std::move(path)), above(std::move(above)) {}

OpenedFolders::OpenedFolders(NativePath root) : base(std::move(root)) {
    // One folder however it is spelled at its end ("s/", "s//"): the walk compares paths.
    while (base.size() > 1 && (base.back() == NATIVE_SEPARATOR || base.back() == '/') &&
           base[base.size() - 2] != ':') {
        base.pop_back();
    }
}

OpenedFolders::~OpenedFolders() = default;

bool OpenedFolders::holds(const NativePath& folder) const {
    return folder == base || native_lies_below(folder, base);
}

FolderAt OpenedFolders::open(const NativePath& folder) {
    return reach(folder, false, nullptr);
}

FolderAt OpenedFolders::make(const NativePath& folder, std::vector<NativePath>* made) {
    return reach(folder, true, made);
}

std::shared_ptr<const OpenedFolder> OpenedFolders::keep(const NativePath& folder,
                                                        FolderHandle handle,
                                                        std::shared_ptr<const OpenedFolder> above) {
    while (held.size() >= MAX_HELD && !order.empty()) {
        held.erase(order.front());
        order.pop_front();
    }
    order.push_back(folder);
    return held
        .insert_or_assign(folder, std::make_shared<OpenedFolder>(handle, folder, std::move(above)))
        .first->second;
}

std::shared_ptr<const OpenedFolder> OpenedFolders::nearest_held(const NativePath& folder,
                                                                NativePath& from) {
    from = folder;
    while (from != base) {
        const NativePath up = native_parent(from);
        if (up == from) {
            break;
        }
        from = up;
        if (const auto known = held.find(from); known != held.end()) {
            return known->second;
        }
    }
    return nullptr;
}

void OpenedFolders::forget(const NativePath& folder) {
    for (auto it = order.begin(); it != order.end();) {
        if (*it == folder || native_lies_below(*it, folder)) {
            held.erase(*it);
            it = order.erase(it);
        } else {
            ++it;
        }
    }
}
