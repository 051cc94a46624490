#include "sort/companions.h"

#include <algorithm>

#include <QHash>
#include <QSet>

#include "platform/native_path.h"
#include "rules/extension.h"
#include "scan/invoice_xml.h"

namespace {

const QSet<QString>& pictures() {
    static const QSet<QString> set = {".jpg", ".jpeg", ".heic", ".heif", ".png", ".tif", ".tiff"};
    return set;
}

const QSet<QString>& raw_files() {
    static const QSet<QString> set = {".cr2", ".cr3", ".nef", ".arw", ".dng", ".raf",
                                      ".orf", ".rw2", ".pef", ".srw", ".raw"};
    return set;
}

const QSet<QString>& videos() {
    static const QSet<QString> set = {".mp4", ".mov", ".m4v", ".3gp", ".avi", ".mts"};
    return set;
}

const QSet<QString>& sidecars() {
    static const QSet<QString> set = {".xmp", ".aae", ".thm"};
    return set;
}

// An e-invoice's .pdf or .ofd, or its .xml where that is one.
bool invoice_part(const FileItem& item) {
    return item.extension == QLatin1String(".pdf") || item.extension == QLatin1String(".ofd") ||
           (item.extension == QLatin1String(".xml") && item.invoice_xml());
}

// The folder part of a record's path, as listed.
QStringView folder_of(const FileItem& item) {
    return QStringView(item.path).left(item.path.size() - item.name.size());
}

QString stem_of(const QString& name) {
    return name.left(name.size() - name_extension(name).size());
}

// How strongly a file of this extension leads a group of pictures; 0 for none.
int picture_rank(const QString& extension) {
    if (pictures().contains(extension)) {
        return 3;
    }
    if (raw_files().contains(extension)) {
        return 2;
    }
    return videos().contains(extension) ? 1 : 0;
}

int invoice_rank(const QString& extension) {
    if (extension == QLatin1String(".pdf")) {
        return 2;
    }
    return extension == QLatin1String(".ofd") ? 1 : 0;
}

}  // namespace

std::vector<CompanionGroup> companion_groups(const QList<FileItem>& files) {
    // Only the stems a file that goes with another has are looked at: most trees hold none.
    QSet<QString> wanted;
    for (const FileItem& item : files) {
        const QString& ext = item.extension;
        if (item.native_path().empty() &&  // a name that is no valid UTF-8 travels alone
            (sidecars().contains(ext) || raw_files().contains(ext) ||
             ext == QLatin1String(".ofd") || (ext == QLatin1String(".xml") && item.invoice_xml()) ||
             ext == QLatin1String(".json"))) {
            wanted.insert(folder_of(item).toString() + stem_of(item.name).toLower());
        }
    }
    if (wanted.isEmpty()) {
        return {};
    }
    // Records by folder and stem, and by folder and whole name (for "{name}.xmp"), case ignored.
    QHash<QString, std::vector<int>> by_stem;
    QHash<QString, int> by_name;
    for (int i = 0; i < files.size(); ++i) {
        const FileItem& item = files[i];
        const QString& ext = item.extension;
        const bool leads = picture_rank(ext) > 0;
        if (!item.native_path().empty() || !(leads || sidecars().contains(ext) ||
                                             invoice_part(item) || ext == QLatin1String(".json"))) {
            continue;
        }
        const QString folder = folder_of(item).toString();
        if (QString key = folder + stem_of(item.name).toLower(); wanted.contains(key)) {
            by_stem[std::move(key)].push_back(i);
        }
        if (QString key = folder + item.name.toLower(); leads && wanted.contains(key)) {
            by_name.insert(std::move(key), i);
        }
    }
    std::vector<CompanionGroup> groups;
    QHash<int, size_t> group_of_main;
    for (auto it = by_stem.cbegin(); it != by_stem.cend(); ++it) {
        const std::vector<int>& same = it.value();
        int picture = -1;
        int invoice = -1;
        for (const int i : same) {
            const QString& ext = files[i].extension;
            if (picture_rank(ext) > 0 &&
                (picture < 0 || picture_rank(ext) > picture_rank(files[picture].extension))) {
                picture = i;
            }
            if (invoice_rank(ext) > 0 &&
                (invoice < 0 || invoice_rank(ext) > invoice_rank(files[invoice].extension))) {
                invoice = i;
            }
        }
        CompanionGroup group;
        for (const int i : same) {
            const QString& ext = files[i].extension;
            if (picture >= 0 && i != picture &&
                (sidecars().contains(ext) ||
                 (raw_files().contains(ext) && pictures().contains(files[picture].extension)))) {
                group.main = picture;
                group.others.push_back(i);
            } else if (picture < 0 && invoice >= 0 && i != invoice && invoice_part(files[i])) {
                group.main = invoice;
                group.others.push_back(i);
            }
        }
        if (group.main >= 0) {
            group_of_main.insert(group.main, groups.size());
            groups.push_back(std::move(group));
        }
    }
    // "{name}.xmp" and "{name}.json" written after a photo's or video's whole name.
    for (int i = 0; i < files.size(); ++i) {
        const FileItem& item = files[i];
        if (!item.native_path().empty() ||
            (item.extension != QLatin1String(".xmp") && item.extension != QLatin1String(".json"))) {
            continue;
        }
        const auto main =
            by_name.constFind(folder_of(item).toString() + stem_of(item.name).toLower());
        if (main == by_name.cend() || picture_rank(files[*main].extension) == 0) {
            continue;
        }
        const auto known = group_of_main.constFind(*main);
        if (known == group_of_main.cend()) {
            group_of_main.insert(*main, groups.size());
            groups.push_back({*main, {i}});
        } else {
            groups[*known].others.push_back(i);
        }
    }
    for (CompanionGroup& group : groups) {
        std::sort(group.others.begin(), group.others.end());
    }
    return groups;
}

QString companion_name(const QString& companion, const QString& main_original,
                       const QString& main_name) {
    if (main_name == main_original) {
        return companion;
    }
    // "{name}.xmp": after the main's whole name.
    if (companion.size() > main_original.size() &&
        companion.startsWith(main_original, Qt::CaseInsensitive) &&
        companion[main_original.size()] == QLatin1Char('.') &&
        name_extension(companion).size() == companion.size() - main_original.size()) {
        return main_name + companion.mid(main_original.size());
    }
    return stem_of(main_name) + name_extension(companion);
}

bool leads_group(const QString& extension) {
    return picture_rank(extension) > 0 || invoice_rank(extension) > 0;
}

std::vector<std::pair<int, int>> late_companions(const QList<FileItem>& records,
                                                 const QList<FileItem>& placed) {
    // Grouped as if they had come together; a main file among the records themselves wins.
    QList<FileItem> together = records;
    together.append(placed);
    const int first_placed = static_cast<int>(records.size());
    std::vector<std::pair<int, int>> late;
    for (const CompanionGroup& group : companion_groups(together)) {
        if (group.main < first_placed) {
            continue;
        }
        for (const int other : group.others) {
            if (other < first_placed) {
                late.emplace_back(other, group.main - first_placed);
            }
        }
    }
    return late;
}

void note_invoice_xml(QList<FileItem>& files) {
    QSet<QString> invoices;  // folder and stem of each .pdf and .ofd, case ignored
    for (const FileItem& item : files) {
        if (invoice_rank(item.extension) > 0 && item.native_path().empty()) {
            invoices.insert(folder_of(item).toString() + stem_of(item.name).toLower());
        }
    }
    for (FileItem& item : files) {
        item.set_invoice_xml(
            item.extension == QLatin1String(".xml") && item.native_path().empty() &&
            item.left_alone == LeftAlone::no &&
            invoices.contains(folder_of(item).toString() + stem_of(item.name).toLower()) &&
            is_invoice_xml_file(to_native(item.path)));
    }
}

void attach_companions(QList<FileItem>& files) {
    for (const CompanionGroup& group : companion_groups(files)) {
        const FileItem& main = files[group.main];
        for (const int other : group.others) {
            files[other].category = main.category;
            files[other].target_folder = main.target_folder;
        }
    }
}
