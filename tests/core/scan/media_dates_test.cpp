#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "core/platform/native_path.h"
#include "core/scan/date_taken.h"
#include "core/scan/media_boxes.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace {

using MediaDateTest = TempDirTest;

const QDate LATEST(2030, 1, 1);

std::optional<QDate> date_of(const QString& path, const char* suffix) {
    return content_date(to_native(path), QString::fromLatin1(suffix), LATEST);
}

// Noon UTC, so that the day is the same in every time zone the tests run in.
qint64 noon_utc(const QDate& date) {
    return QDateTime(date, QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
}

struct Fixture {
    const char* layout;
    const char* suffix;
    QByteArray bytes;
};

const QByteArray DATE("2019:07:14 10:20:30");

QByteArray raw_file(const char (&header)[5], qint64 exif_at = 26, bool in_first = false) {
    TiffLayout layout;
    layout.header = QByteArray(header, 4);
    layout.exif_at = exif_at;
    layout.in_first = in_first;
    return tiff_file(DATE, layout);
}

// A source over bytes within the date budget that adds what it reads to read.
BoundedSource counting_source(const QByteArray& bytes, qint64& read) {
    return BoundedSource(bytes.size(), DATE_READ_BUDGET,
                         [&bytes, &read](qint64 offset, void* data, qint64 count) {
                             read += count;
                             memcpy(data, bytes.constData() + offset, static_cast<size_t>(count));
                             return count;
                         });
}

// A file of each layout a camera or phone saves, every one dated 2019-07-14.
std::vector<Fixture> fixtures() {
    return {{"JPEG", ".jpg", jpeg_with_date(DATE)},
            {"Canon CR2", ".cr2", tiff_with_date(DATE)},
            {"HEIC", ".heic", heic_with_date(DATE)},
            {"MP4", ".mp4", mp4_made_at(noon_utc(QDate(2019, 7, 14)))},
            {"MOV", ".mov", mp4_made_at(noon_utc(QDate(2019, 7, 14)), 1, 4000)},
            {"Nikon NEF, big-endian", ".nef", raw_file("MM\0*")},
            {"Sony ARW, its Exif directory past the first 64 KiB", ".arw",
             raw_file("II*\0", 70 * 1024)},
            {"Panasonic RW2", ".rw2", raw_file("IIU\0")},
            {"Olympus ORF (IIRO)", ".orf", raw_file("IIRO")},
            {"Olympus ORF (IIRS)", ".orf", raw_file("IIRS")},
            {"Olympus ORF (MMOR)", ".orf", raw_file("MMOR")},
            {"DNG, the date in the first directory (TIFF/EP)", ".dng", raw_file("II*\0", 26, true)},
            {"JPEG saved with a raw file's name", ".nef", jpeg_with_date(DATE)},
            {"PNG", ".png", png_with_date(DATE)},
            {"PNG whose Exif chunk starts Exif\\0\\0", ".png", png_with_date(DATE, true)},
            {"WebP", ".webp", webp_with_date(DATE)},
            {"WebP whose Exif chunk starts Exif\\0\\0", ".webp", webp_with_date(DATE, true)}};
}

TEST_F(MediaDateTest, EachContainerGivesItsDate) {
    for (const Fixture& fixture : fixtures()) {
        const QString file = write_file(QStringLiteral("m/a") + fixture.suffix, fixture.bytes);
        EXPECT_EQ(date_of(file, fixture.suffix), QDate(2019, 7, 14)) << fixture.layout;
    }
}

// What the bytes are decides how they are read, whatever the name says; the name decides only
// between the two kinds of ISO media, and for bytes of no known layout.
TEST_F(MediaDateTest, ContentDecidesHowAPhotoIsRead) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"IMG_1.NEF", jpeg_with_date(DATE)},     {"IMG_2.cr2", jpeg_with_date(DATE)},
        {"IMG_3.heic", jpeg_with_date(DATE)},    {"IMG_4", jpeg_with_date(DATE)},
        {"Screenshot.jpg", png_with_date(DATE)}, {"phone.jpg", webp_with_date(DATE)},
        {"P100.jpg", raw_file("IIU\0")},         {"image.jpg", heic_with_date(DATE)},
    };
    for (const auto& c : cases) {
        const QString file = write_file(QStringLiteral("n/") + c.name, c.bytes);
        const QString suffix = QString::fromLatin1(c.name).section(QLatin1Char('.'), 1);
        EXPECT_EQ(content_date(to_native(file),
                               suffix.isEmpty() ? QString() : "." + suffix.toLower(), LATEST),
                  QDate(2019, 7, 14))
            << c.name;
    }
}

// The Exif directory is read wherever it lies, within the first 64 KiB or far past it, at the
// cost of the neighbourhoods of the header and of the directory: never the file's bytes between.
TEST(MediaDateReadTest, ExifDirectoryIsReadWhereverItLies) {
    for (const qint64 at : {qint64{26}, qint64{65534}, qint64{200} * 1024, qint64{1000} * 1024,
                            qint64{8} * 1024 * 1024}) {
        const QByteArray raw = raw_file("II*\0", at) + QByteArray(512 * 1024, 'r');
        qint64 read = 0;
        BoundedSource source = counting_source(raw, read);
        EXPECT_EQ(content_date_in(source, ".arw", LATEST), QDate(2019, 7, 14)) << at;
        EXPECT_LE(read, 2 * BoundedSource::WINDOW) << at;
    }
}

TEST_F(MediaDateTest, DigitisedDateWhenTakenIsMissing) {
    const QString file = write_file("m/a.tif", tiff_with_date("2021:02:03 04:05:06", 0x9004));
    EXPECT_EQ(date_of(file, ".tif"), QDate(2021, 2, 3));
}

TEST_F(MediaDateTest, MissingZeroAndImplausibleDatesGiveNothing) {
    const std::pair<const char*, QByteArray> cases[] = {
        {".jpg", jpeg_with_date("0000:00:00 00:00:00")},
        {".jpg", jpeg_with_date("1980:01:01 00:00:00")},
        {".jpg", jpeg_with_date("2031:01:01 00:00:00")},
        {".jpg", jpeg_with_date("garbage")},
        {".mp4", mp4_made_at(-2082844800)},  // zero in the movie's own count
        {".mp4", mp4_made_at(noon_utc(QDate(1985, 1, 1)))},
        {".png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)},
    };
    for (const auto& [suffix, bytes] : cases) {
        const QString file = write_file(QStringLiteral("m/x") + suffix, bytes);
        EXPECT_EQ(date_of(file, suffix), std::nullopt) << suffix << " " << bytes.toHex().data();
    }
}

// Every cut of every fixture, and every byte of it changed: no crash, and a date only where the
// bytes that carry it are whole.
TEST_F(MediaDateTest, TruncatedAndCorruptedFilesAreSafe) {
    for (const Fixture& fixture : fixtures()) {
        const QString file = path(QStringLiteral("m/cut") + fixture.suffix);
        // Every cut within the first 400 bytes, where the boxes and tags are; then a few more.
        const qsizetype step = std::max<qsizetype>(1, fixture.bytes.size() / 400);
        for (qsizetype length = 0; length < fixture.bytes.size();
             length += length < 400 ? 1 : step) {
            write_file(QStringLiteral("m/cut") + fixture.suffix, fixture.bytes.left(length));
            const std::optional<QDate> date = date_of(file, fixture.suffix);
            EXPECT_TRUE(!date || *date == QDate(2019, 7, 14)) << fixture.layout << " " << length;
        }
        QRandomGenerator random(7);
        for (qsizetype at = 0; at < std::min<qsizetype>(fixture.bytes.size(), 400); ++at) {
            QByteArray changed = fixture.bytes;
            changed[at] = static_cast<char>(random.bounded(256));
            write_file(QStringLiteral("m/cut") + fixture.suffix, changed);
            static_cast<void>(date_of(file, fixture.suffix));
        }
    }
}

// Sizes that point far past the file, at themselves or around: the walkers stay within the
// file and within their budget.
TEST(MediaBoxTest, HostileSizesStayBounded) {
    const QByteArray cases[] = {
        QByteArray("\x00\x00\x00\x01moov\xff\xff\xff\xff\xff\xff\xff\xff", 16),
        QByteArray("\x00\x00\x00\x04moov", 8),
        QByteArray("\x00\x00\x00\x00moov\x00\x00\x00\x00mvhd", 16),
        QByteArray("\x00\x00\x00\x10meta\x00\x00\x00\x00\x00\x00\x00\x00", 16),
    };
    for (const QByteArray& bytes : cases) {
        qint64 asked = 0;
        const auto read = [&](qint64 offset, void* data, qint64 count) -> qint64 {
            asked += count;
            const qint64 got = std::max<qint64>(0, std::min<qint64>(count, bytes.size() - offset));
            memcpy(data, bytes.constData() + offset, static_cast<size_t>(got));
            return got;
        };
        BoundedSource movie(bytes.size(), 1024, read);
        EXPECT_EQ(movie_creation_time(movie), std::nullopt);
        BoundedSource image(bytes.size(), 1024, read);
        EXPECT_EQ(heif_exif_tiff(image), std::nullopt);
        EXPECT_LE(asked, 1024);
    }
    // A moov at the end of a large file is reached by reading box headers only.
    const QByteArray movie = mp4_made_at(noon_utc(QDate(2020, 1, 2)), 0, 3 * 1024 * 1024);
    qint64 asked = 0;
    BoundedSource source(movie.size(), DATE_READ_BUDGET,
                         [&](qint64 offset, void* data, qint64 count) {
                             asked += count;
                             memcpy(data, movie.constData() + offset, static_cast<size_t>(count));
                             return count;
                         });
    EXPECT_TRUE(movie_creation_time(source).has_value());
    EXPECT_LE(asked, 2 * BoundedSource::WINDOW) << "the headers' neighbourhoods, not the file";
}

// Item locations that name the same bytes thousands of times, or list thousands of items of
// extents without bytes: the reader reads and joins no more than its budget, gives no date, and
// the file is filed by its modification time like any file without one.
TEST(MediaBoxTest, ItemsOfManyExtentsStayWithinTheBudget) {
    const struct {
        const char* attack;
        QByteArray bytes;
    } cases[] = {
        {"65,535 extents over 600 KB", heic_with_many_extents(1, 65535, 600 * 1024, false)},
        {"4,095 items of 65,535 zero-width extents", heic_with_many_extents(4095, 65535, 0, true)},
        {"65 extents, one more than an item may have", heic_with_many_extents(1, 65, 64, false)},
        {"two extents of 600 KB", heic_with_many_extents(1, 2, 600 * 1024, false)},
    };
    for (const auto& c : cases) {
        qint64 read = 0;
        BoundedSource source = counting_source(c.bytes, read);
        EXPECT_EQ(content_date_in(source, ".heic", LATEST), std::nullopt) << c.attack;
        EXPECT_LE(read, DATE_READ_BUDGET) << c.attack;
    }
    // An item of a few extents is a real one.
    const QByteArray few = heic_with_many_extents(3, 4, 64, false);
    BoundedSource source(few.size(), DATE_READ_BUDGET,
                         [&](qint64 offset, void* data, qint64 count) {
                             memcpy(data, few.constData() + offset, static_cast<size_t>(count));
                             return count;
                         });
    const std::optional<QByteArray> tiff = heif_exif_tiff(source);
    ASSERT_TRUE(tiff.has_value());
    EXPECT_TRUE(tiff->startsWith("II*")) << "four copies of the block, read from the first";
}

// A little-endian number's bytes.
QByteArray le(quint64 value, int width) {
    QByteArray bytes;
    for (int i = 0; i < width; ++i) {
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    return bytes;
}

// Layouts made to send a reader far, round in circles or through endless pieces: none gives a
// date, and none makes it read more than its budget.
TEST(MediaBoxTest, CraftedLayoutsStayWithinTheBudget) {
    const QByteArray png = png_with_date(DATE);
    const QByteArray webp = webp_with_date(DATE);
    const qsizetype png_header_end = 8 + 25;    // the signature and IHDR
    const qsizetype webp_header_end = 12 + 18;  // the RIFF header and VP8X
    QByteArray many_webp_chunks = webp;
    many_webp_chunks.insert(webp_header_end, QByteArray("JUNK\0\0\0\0", 8).repeated(100000));
    many_webp_chunks.replace(4, 4, le(many_webp_chunks.size() - 8, 4));
    QByteArray huge_webp_chunk = webp;
    huge_webp_chunk.replace(webp_header_end + 4, 4, le(0xfffffff0, 4));
    QByteArray huge_png_chunk = png;
    huge_png_chunk.replace(png_header_end, 4, QByteArray("\x7f\xff\xff\xff", 4));
    QByteArray long_app1 = jpeg_with_date(DATE);
    long_app1.replace(22, 2, QByteArray("\xff\xf0", 2));  // after SOI and the JFIF segment
    const struct {
        const char* attack;
        const char* suffix;
        QByteArray bytes;
    } cases[] = {
        {"a directory of 65,535 entries", ".arw", tiff_with_entries(65535, 0x8769, 4, 1, 8)},
        {"1,024 Exif pointers to the directory they are in", ".nef",
         tiff_with_entries(1024, 0x8769, 4, 1, 8)},
        {"an Exif pointer past the file", ".rw2", tiff_with_entries(1, 0x8769, 4, 1, 0xfffffff0)},
        {"a date past the file", ".orf", tiff_with_entries(1, 0x9003, 2, 20, 0xffffffff)},
        {"100,000 empty chunks before the PNG's Exif", ".png",
         png.left(png_header_end) + QByteArray("\0\0\0\0tEXt\0\0\0\0", 12).repeated(100000) +
             png.mid(png_header_end)},
        {"a PNG chunk of 2 GiB", ".png", huge_png_chunk},
        {"100,000 empty chunks before the WebP's Exif", ".webp", many_webp_chunks},
        {"a WebP chunk of 4 GiB", ".webp", huge_webp_chunk},
        {"a JPEG Exif segment longer than the file", ".jpg", long_app1},
    };
    for (const auto& c : cases) {
        qint64 read = 0;
        BoundedSource source = counting_source(c.bytes, read);
        EXPECT_EQ(content_date_in(source, QString::fromLatin1(c.suffix), LATEST), std::nullopt)
            << c.attack;
        EXPECT_LE(read, DATE_READ_BUDGET) << c.attack;
    }
}

}  // namespace
