#include "gui/sort/preview.h"

#include <QHash>

#include <algorithm>

Preview make_preview(const QList<FileItem>& files) {
    Preview preview;
    QHash<QString, size_t> places;  // category name to its place in preview.categories
    for (const FileItem& item : files) {
        if (item.left_alone != LeftAlone::no) {
            continue;
        }
        ++preview.sortable;
        preview.total_size += item.size;
        if (!item.duplicate_of().isEmpty()) {
            ++preview.duplicates;
            preview.duplicate_size += item.size;
        } else if (!item.similar_to().isEmpty()) {
            ++preview.similar;
        }
        auto found = places.constFind(item.category);
        if (found == places.cend()) {
            found = places.insert(item.category, preview.categories.size());
            preview.categories.push_back({item.category, 0, {}});
        }
        Preview::Category& category = preview.categories[*found];
        ++category.count;
        if (category.first.size() < PREVIEW_LINES) {
            category.first.append(item);
        }
    }
    // Largest first; equal counts keep the order in which their first file was found.
    std::stable_sort(preview.categories.begin(), preview.categories.end(),
                     [](const auto& a, const auto& b) { return a.count > b.count; });
    return preview;
}
