#include "scan/scanner.h"

#include <QByteArrayView>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <string_view>

#ifndef Q_OS_WIN
#include <sys/mman.h>
#endif

#include "platform/console.h"
#include "rules/rules.h"
#include "scan/dir_listing.h"
#include "scan/left_alone.h"
#include "scan/pass_over.h"

namespace {

// Hands out one shared string per distinct lower-cased extension, so that 100,000 records do
// not each carry their own copy, and lower-cases ASCII without a temporary string.
class ExtensionInterner {
  public:
    QString lower_extension(const QString& name) {
        const QString ext = name_extension(name);
        bool ascii = true;
        buffer.resize(ext.size());
        for (qsizetype i = 0; i < ext.size(); ++i) {
            const char16_t c = ext[i].unicode();
            ascii = ascii && c < 0x80;
            buffer[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        }
        if (!ascii) {
            buffer = ext.toLower();
        }
        auto found = known.constFind(buffer);
        if (found == known.cend()) {
            found = known.insert(buffer, QString(buffer.constData(), buffer.size()));
        }
        return *found;
    }

  private:
    QString buffer;
    QHash<QString, QString> known;
};

// The shown text of a listed path, and whether it gives the native path back exactly.
QString shown_text(const NativePath& relative, bool& exact) {
#ifdef Q_OS_WIN
    exact = true;
    return QString::fromStdWString(relative);
#else
    exact = QByteArrayView(relative.data(), static_cast<qsizetype>(relative.size())).isValidUtf8();
    return from_native(relative);
#endif
}

// A record's path: the prefix and the listed name below it, decoded once into a string of its
// length; exact tells whether the text gives the native name back.
QString record_path(const QString& prefix, const NativePath& relative, bool& exact) {
#ifdef Q_OS_WIN
    exact = true;
    QString path;
    path.reserve(prefix.size() + static_cast<qsizetype>(relative.size()));
    path.append(prefix).append(QStringView(relative.data(), relative.size()));
    return path;
#else
    const qsizetype bytes = static_cast<qsizetype>(relative.size());
    QString path(prefix.size() + bytes, Qt::Uninitialized);
    std::copy(prefix.cbegin(), prefix.cend(), path.begin());
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QChar* end =
        decode.appendToBuffer(path.data() + prefix.size(), QByteArrayView(relative.data(), bytes));
    exact = !decode.hasError();
    const qsizetype length = end - path.constData();
    if (length < path.size()) {
        path.truncate(length);
        path.squeeze();  // a name not all ASCII: the room its bytes took is given back
    }
    return path;
#endif
}

// Passes over the files of the folders the rules fill, deciding once per top-level folder and
// again whenever the rules have changed since.
class CategoryFolderFilter {
  public:
    bool passes_over(const NativePath& relative, const RuleIndex& current) {
        const size_t slash = relative.find(NATIVE_SEPARATOR);
        if (slash == NativePath::npos) {
            return false;
        }
        const std::basic_string_view<NativeChar> first(relative.data(), slash);
        if (first != last_first || current.generation != last_generation) {
            last_first.assign(first);
            last_generation = current.generation;
            last_skipped = current.folders.contains(from_native(NativePath(first)));
        }
        return last_skipped;
    }

  private:
    NativePath last_first;  // a copy: the listing's entries are given back as they are read
    quint64 last_generation = 0;
    bool last_skipped = false;
};

// What the names in a folder say about their siblings: a marker beside a download still being
// written ("{name}.aria2", "{name}.part", …), an editor's lock beside an open document
// (".~lock.{name}#", Office's owner file "~$" + the name, its first one or two characters
// dropped for longer names). Paths are shown paths below the scanned folder.
class SiblingMarkers {
  public:
    explicit SiblingMarkers(const Listing& entries) {
        for (const ListedEntry& entry : entries) {
            if (entry.is_dir || !may_mark(entry.relative)) {
                continue;
            }
            bool exact = true;
            const QString relative = shown_text(entry.relative, exact);
            const qsizetype cut = relative.lastIndexOf(QDir::separator()) + 1;
            const QString folder = relative.left(cut);
            const QString name = relative.mid(cut);
            const QString download = download_marker_target(name);
            if (!download.isEmpty()) {
                downloads.insert(folder + download);
            }
            if (name.startsWith(QStringLiteral(".~lock.")) && name.endsWith(QLatin1Char('#')) &&
                name.size() > 8) {
                locked.insert(folder + name.mid(7).chopped(1));
            } else if (name.startsWith(QStringLiteral("~$")) && name.size() > 2) {
                owner_tails.insert(folder + name.mid(2));
            }
        }
    }

    // Whether a name can be a marker at all, looked at in its native form: most names are not,
    // and are passed over without a text made of them.
    static bool may_mark(const NativePath& relative) {
        const size_t slash = relative.rfind(NATIVE_SEPARATOR);
        const size_t start = slash == NativePath::npos ? 0 : slash + 1;
        if (start < relative.size() &&
            (relative[start] == NativeChar('.') || relative[start] == NativeChar('~'))) {
            return true;
        }
        for (const char* ending : DOWNLOAD_MARKERS) {
            const size_t length = std::char_traits<char>::length(ending);
            if (relative.size() - start <= length) {
                continue;
            }
            bool same = true;
            for (size_t i = 0; i < length && same; ++i) {
                const NativeChar c = relative[relative.size() - length + i];
                const NativeChar lower = c >= NativeChar('A') && c <= NativeChar('Z')
                                             ? static_cast<NativeChar>(c + ('a' - 'A'))
                                             : c;
                same = lower == static_cast<NativeChar>(ending[i]);
            }
            if (same) {
                return true;
            }
        }
        return false;
    }

    LeftAlone kind_of(QStringView shown) const {
        if (downloads.isEmpty() && locked.isEmpty() && owner_tails.isEmpty()) {
            return LeftAlone::no;  // most folders: no text made for the look
        }
        const QString relative = shown.toString();
        if (downloads.contains(relative)) {
            return LeftAlone::unfinished;
        }
        if (locked.isEmpty() && owner_tails.isEmpty()) {
            return LeftAlone::no;
        }
        const qsizetype cut = relative.lastIndexOf(QDir::separator()) + 1;
        const QString folder = relative.left(cut);
        const QString name = relative.mid(cut);
        if (locked.contains(relative)) {
            return LeftAlone::editing;
        }
        for (qsizetype dropped = 0; dropped <= 2 && dropped < name.size(); ++dropped) {
            if (owner_tails.contains(folder + name.mid(dropped))) {
                return LeftAlone::editing;
            }
        }
        return LeftAlone::no;
    }

  private:
    QSet<QString> downloads;
    QSet<QString> locked;       // documents named by a ".~lock.{name}#" beside them
    QSet<QString> owner_tails;  // what follows "~$" in Office's owner files
};

LeftAlone left_alone_kind(const ListedEntry& entry, QStringView relative, const QString& name,
                          const SiblingMarkers& markers) {
    const LeftAlone by_name = left_alone_by_name(name);
    if (by_name != LeftAlone::no) {
        return by_name;
    }
    if (entry.system) {
        return LeftAlone::system_file;
    }
    if (entry.hidden) {
        return LeftAlone::hidden;
    }
    return markers.kind_of(relative);
}

// Asks the system to back a large list of records with large pages where it can: the pages of a
// million records, each faulted in on its own, cost a third of the time their records took to make.
void ask_for_large_pages(const QList<FileItem>& files) {
#ifdef MADV_HUGEPAGE
    constexpr quintptr PAGE = 4096;
    constexpr quintptr LARGE_PAGE = quintptr(2) << 20;
    const auto begin = reinterpret_cast<quintptr>(files.constData());
    const quintptr end = begin + static_cast<quintptr>(files.capacity()) * sizeof(FileItem);
    const quintptr first = (begin + PAGE - 1) & ~(PAGE - 1);
    if (end > first + LARGE_PAGE) {
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    Q_UNUSED(files)
#endif
}

}  // namespace

QString unreadable_folder_text(const UnreadableFolder& folder) {
    return QStringLiteral("无法读取文件夹 %1：%2").arg(folder.folder, folder.reason);
}

QList<FileItem> scan_folder(const QString& directory, bool deep, const RuleBook& rules,
                            const PassOver& pass_over, const ScanProgress& progress,
                            const std::function<bool()>& should_stop, ScanReport& report) {
    QList<FileItem> files;
    Listing entries;
    const NativePath root = to_native(directory);
    if (directory.isEmpty()) {
        return files;
    }
    const bool own = pass_over.scanned_is_own();
    const ListingOutcome listing = list_entries(
        root, deep && !own, entries,
        [&pass_over](const NativePath& relative) { return pass_over.enters(relative); });
    report.unreadable_folders = listing.unreadable_folders;
    for (const UnreadFolder& folder : listing.unread) {
        bool exact = true;
        report.unreadable.append({QDir::toNativeSeparators(shown_text(folder.relative, exact)),
                                  listing_error_text(folder.error)});
    }
    if (listing.error != 0) {
        report.error = listing_error_text(listing.error);
        return files;
    }
    const SiblingMarkers markers(entries);
    const int total = static_cast<int>(entries.size());
    files.reserve(total);
    ask_for_large_pages(files);
    const bool root_has_slash =
        directory.endsWith(QLatin1Char('/')) || directory.endsWith(QDir::separator());
    const QString prefix = root_has_slash ? directory : directory + QDir::separator();
    ExtensionInterner extensions;
    CategoryFolderFilter filter;
    int counter = 0;
    while (!entries.empty()) {
        // Taken from the listing as its record is made: the records are what stays.
        const ListedEntry entry = std::move(entries.front());
        entries.pop_front();
        // The rules as they are now: a change made meanwhile (on any thread) counts from here on.
        const std::shared_ptr<const RuleIndex> current = rules.snapshot();
        if (entry.is_dir || filter.passes_over(entry.relative, *current)) {
            continue;
        }
        if (entry.ok && entry.followed_dir) {
            continue;  // a link to a folder counts as a folder
        }
        bool exact = true;
        QString path = record_path(prefix, entry.relative, exact);
        const QStringView relative = QStringView(path).sliced(prefix.size());
        if (entry.ok) {
            QString name = relative.sliced(relative.lastIndexOf(QDir::separator()) + 1).toString();
            QString ext = extensions.lower_extension(name);
            auto [category, folder] = category_in(*current, ext);
            const LeftAlone left_alone = own || pass_over.is_own_file(entry.relative)
                                             ? LeftAlone::own_file
                                             : left_alone_kind(entry, relative, name, markers);
            report.left_alone += left_alone != LeftAlone::no ? 1 : 0;
            files.append(FileItem{std::move(path), std::move(name), std::move(ext), entry.size,
                                  std::move(category), std::move(folder),
                                  exact ? NativePath() : native_join(root, entry.relative),
                                  entry.mtime_ns, left_alone});
        } else {
            print_line(QStringLiteral("读取文件信息失败: %1, 错误: %2")
                           .arg(path, listing_error_text(entry.error)));
        }
        ++counter;
        if (progress && counter % 10 == 0) {
            progress(counter, total);
        }
        if (should_stop && should_stop()) {
            break;
        }
    }
    return files;
}
