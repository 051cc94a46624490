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
    const char* suffix;
    QByteArray bytes;
};

std::vector<Fixture> fixtures() {
    return {{".jpg", jpeg_with_date("2019:07:14 10:20:30")},
            {".cr2", tiff_with_date("2019:07:14 10:20:30")},
            {".heic", heic_with_date("2019:07:14 10:20:30")},
            {".mp4", mp4_made_at(noon_utc(QDate(2019, 7, 14)))},
            {".mov", mp4_made_at(noon_utc(QDate(2019, 7, 14)), 1, 4000)}};
}

TEST_F(MediaDateTest, EachContainerGivesItsDate) {
    for (const Fixture& fixture : fixtures()) {
        const QString file = write_file(QStringLiteral("m/a") + fixture.suffix, fixture.bytes);
        EXPECT_EQ(date_of(file, fixture.suffix), QDate(2019, 7, 14)) << fixture.suffix;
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
            EXPECT_TRUE(!date || *date == QDate(2019, 7, 14)) << fixture.suffix << " " << length;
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
        BoundedSource source(
            c.bytes.size(), DATE_READ_BUDGET, [&](qint64 offset, void* data, qint64 count) {
                read += count;
                memcpy(data, c.bytes.constData() + offset, static_cast<size_t>(count));
                return count;
            });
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

}  // namespace
