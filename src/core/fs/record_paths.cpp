#include "fs/record_paths.h"

NativePath native_path_of(const FileItem& item) {
    return item.native_path().empty() ? to_native(item.path) : item.native_path();
}

NativePath common_folder(const QList<FileItem>& files) {
    NativePath common;
    for (const FileItem& item : files) {
        const NativePath path = absolute_native(native_path_of(item));
        if (common.empty()) {
            common = native_parent(path);
        }
        while (!common.empty() && !native_lies_below(path, common)) {
            const NativePath up = native_parent(common);
            common = up == common ? NativePath() : up;
        }
        if (common.empty()) {
            break;
        }
    }
    return common;
}
