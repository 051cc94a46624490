// libFuzzer target: the walkers over photo and movie containers (ISO boxes, PNG and WebP chunks),
// the JPEG marker walk and the TIFF directory reader, fed any bytes as a file of each type. Reads
// must stay within the file and the budget; nothing may crash, hang or leak. With --write-seeds
// DIR, writes the seed corpus (well-formed files of each type) and exits.
#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/scan/date_taken.h"
#include "core/scan/media_boxes.h"
#include "support/media_files.h"

namespace {

void write_seeds(const QString& folder) {
    QDir().mkpath(folder);
    const std::pair<const char*, QByteArray> seeds[] = {
        {"photo.jpg", jpeg_with_date("2019:07:14 10:20:30")},
        {"raw.cr2", tiff_with_date("2019:07:14 10:20:30")},
        {"digitised.tif", tiff_with_date("2019:07:14 10:20:30", 0x9004)},
        {"image.heic", heic_with_date("2019:07:14 10:20:30")},
        // Raw files of each header, one of them big-endian, one with its Exif directory far in,
        // one with its date in the first directory; PNG and WebP with and without "Exif\0\0".
        {"big-endian.nef", tiff_file("2019:07:14 10:20:30", {QByteArray("MM\0*", 4)})},
        {"far.arw", tiff_file("2019:07:14 10:20:30", {QByteArray("II*\0", 4), 70 * 1024})},
        {"panasonic.rw2", tiff_file("2019:07:14 10:20:30", {QByteArray("IIU\0", 4)})},
        {"olympus.orf", tiff_file("2019:07:14 10:20:30", {QByteArray("IIRO", 4)})},
        {"olympus-mm.orf", tiff_file("2019:07:14 10:20:30", {QByteArray("MMOR", 4)})},
        {"first.dng", tiff_file("2019:07:14 10:20:30", {QByteArray("II*\0", 4), 26, 0x9003, true})},
        {"screen.png", png_with_date("2019:07:14 10:20:30")},
        {"screen-id.png", png_with_date("2019:07:14 10:20:30", true)},
        {"phone.webp", webp_with_date("2019:07:14 10:20:30")},
        {"phone-id.webp", webp_with_date("2019:07:14 10:20:30", true)},
        // The item locations: several items of several extents each, and extents of no width.
        {"extents.heic", heic_with_many_extents(3, 4, 64, false)},
        {"zero-width.heic", heic_with_many_extents(2, 3, 0, true)},
        {"movie.mp4", mp4_made_at(1563100000)},
        {"movie64.mov", mp4_made_at(1563100000, 1, 16)},
    };
    for (const auto& [name, bytes] : seeds) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (*argc >= 3 && std::strcmp((*argv)[1], "--write-seeds") == 0) {
        write_seeds(QString::fromLocal8Bit((*argv)[2]));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file_size = static_cast<qint64>(size);
    for (const char* suffix : {".jpg", ".cr2", ".heic", ".mp4", ".png", ".webp", ""}) {
        const auto read = [&](qint64 offset, void* into, qint64 count) -> qint64 {
            if (offset < 0 || count < 0 || offset > file_size || count > file_size - offset) {
                std::abort();  // the walkers promised never to ask for this
            }
            std::memcpy(into, data + offset, static_cast<std::size_t>(count));
            return count;
        };
        BoundedSource source(file_size, DATE_READ_BUDGET, read);
        static_cast<void>(content_date_in(source, QString::fromLatin1(suffix), QDate(2100, 1, 1)));
    }
    return 0;
}
