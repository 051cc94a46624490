#include "scan/date_taken.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>

#include "platform/read_only_file.h"
#include "scan/exif_directory.h"
#include "scan/media_boxes.h"

namespace {

// The ways a photo or movie holds its date. Both kinds of ISO media (a HEIF image and a movie)
// start alike; their first box's brand tells them apart.
enum class Container { none, jpeg, tiff, heif, movie, png, webp };

Container container_of(const QString& suffix) {
    static const QHash<QString, Container> by_suffix = {
        {".jpg", Container::jpeg},  {".jpeg", Container::jpeg}, {".jpe", Container::jpeg},
        {".cr2", Container::tiff},  {".nef", Container::tiff},  {".arw", Container::tiff},
        {".dng", Container::tiff},  {".orf", Container::tiff},  {".rw2", Container::tiff},
        {".pef", Container::tiff},  {".tif", Container::tiff},  {".tiff", Container::tiff},
        {".heic", Container::heif}, {".heif", Container::heif}, {".avif", Container::heif},
        {".hif", Container::heif},  {".mp4", Container::movie}, {".mov", Container::movie},
        {".m4v", Container::movie}, {".3gp", Container::movie}, {".png", Container::png},
        {".webp", Container::webp}};
    return by_suffix.value(suffix, Container::none);
}

// What the first bytes of a file say it is.
Container container_of_bytes(BoundedSource& source) {
    const std::optional<QByteArray> head = source.read(0, std::min<qint64>(source.size(), 12));
    if (!head || head->size() < 4) {
        return Container::none;
    }
    if (head->startsWith("\xFF\xD8\xFF")) {
        return Container::jpeg;
    }
    if (is_tiff_header(*head)) {
        return Container::tiff;
    }
    if (head->startsWith("\x89PNG")) {
        return Container::png;
    }
    if (head->size() < 12) {
        return Container::none;
    }
    if (head->startsWith("RIFF") && head->mid(8, 4) == "WEBP") {
        return Container::webp;
    }
    if (head->mid(4, 4) != "ftyp") {
        return Container::none;
    }
    static const QSet<QByteArray> heif = {"heic", "heix", "heim", "heis", "mif1", "msf1", "avif"};
    return heif.contains(head->mid(8, 4)) ? Container::heif : Container::movie;
}

// The content decides (a JPEG saved with a raw file's name is read as a JPEG), but for ISO media,
// whose brands are many: there a name that says image or movie is believed.
Container container_of_file(BoundedSource& source, const QString& lower_suffix) {
    const Container named = container_of(lower_suffix);
    const Container content = container_of_bytes(source);
    const auto iso_media = [](Container c) {
        return c == Container::heif || c == Container::movie;
    };
    if (iso_media(named) && iso_media(content)) {
        return named;
    }
    return content != Container::none ? content : named;
}

std::optional<QDateTime> plausible(const QDateTime& moment, const QDate& latest) {
    const QDate date = moment.date();
    if (!date.isValid() || date.year() < 1990 || date > latest) {
        return std::nullopt;
    }
    return moment;
}

std::optional<QDateTime> exif_moment(BoundedSource& source, Container container) {
    std::optional<TiffSpan> span;
    switch (container) {
        case Container::jpeg:
            span = jpeg_exif(source);
            break;
        case Container::tiff:
            span = TiffSpan{0, source.size()};
            break;
        case Container::png:
            span = png_exif(source);
            break;
        case Container::webp:
            span = webp_exif(source);
            break;
        case Container::heif: {
            // Joined from its extents into memory, and read there.
            const std::optional<QByteArray> tiff = heif_exif_tiff(source);
            if (!tiff) {
                return std::nullopt;
            }
            BoundedSource item = bytes_source(*tiff, DATE_READ_BUDGET);
            return exif_directory_moment(item, {0, item.size()});
        }
        case Container::movie:
        case Container::none:
            break;
    }
    return span ? exif_directory_moment(source, *span) : std::nullopt;
}

std::optional<QDateTime> moment_in(BoundedSource& source, const QString& lower_suffix,
                                   const QDate& latest) {
    const Container container = container_of_file(source, lower_suffix);
    if (container == Container::movie) {
        const std::optional<qint64> seconds = movie_creation_time(source);
        return seconds ? plausible(QDateTime::fromSecsSinceEpoch(*seconds), latest) : std::nullopt;
    }
    const std::optional<QDateTime> moment = exif_moment(source, container);
    return moment ? plausible(*moment, latest) : std::nullopt;
}

}  // namespace

// Goes by the suffix alone. False does not mean that content_date finds nothing, as it also tells
// files by their bytes.
bool has_content_date(const QString& lower_suffix) {
    return container_of(lower_suffix) != Container::none;
}

std::optional<QDate> content_date(const NativePath& path, const QString& lower_suffix,
                                  const QDate& latest) {
    const std::optional<QDateTime> moment = content_moment(path, lower_suffix, latest);
    return moment ? std::optional<QDate>(moment->date()) : std::nullopt;
}

std::optional<QDateTime> content_moment(const NativePath& path, const QString& lower_suffix,
                                        const QDate& latest) {
    const ReadOnlyFile file(path);
    if (!file.is_open()) {
        return std::nullopt;
    }
    BoundedSource source(file.size(), DATE_READ_BUDGET,
                         [&file](qint64 offset, void* data, qint64 count) {
                             return file.read_at(offset, data, count);
                         });
    try {
        return moment_in(source, lower_suffix, latest);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QDate> content_date_in(BoundedSource& source, const QString& lower_suffix,
                                     const QDate& latest) {
    // Whatever a file makes its reader do (run out of memory included), it is that file's date
    // alone that is not found.
    try {
        const std::optional<QDateTime> moment = moment_in(source, lower_suffix, latest);
        return moment ? std::optional<QDate>(moment->date()) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}
