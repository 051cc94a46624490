// Similar photos: one photo resized, recompressed, cropped, found as one set whatever it was
// read from; what cannot be compared fails alone; hashes are read once.
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <map>

#include "core/model/similar.h"
#include "core/platform/read_only_file.h"
#include "core/similar/hash_cache.h"
#include "core/similar/perceptual_hash.h"
#include "core/similar/photo_look.h"
#include "core/similar/similar_search.h"
#include "core/similar/similar_sets.h"
#include "support/engine.h"
#include "support/media_files.h"
#include "support/photo_files.h"
#include "support/temp_dir.h"

namespace {

QImage cropped(const QImage& image, double part) {
    const int dx = static_cast<int>(image.width() * part / 2);
    const int dy = static_cast<int>(image.height() * part / 2);
    return image.copy(dx, dy, image.width() - 2 * dx, image.height() - 2 * dy);
}

class SimilarTest : public TempDirTest {
  protected:
    SimilarTest() { find_image_plugins(); }

    // Writes a photo below "w", modified days before the test began.
    void put(const QString& name, const QByteArray& bytes, int days_old = 1) const {
        QFile file(write_file("w/" + name, bytes));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(began.addDays(-days_old), QFileDevice::FileModificationTime));
    }

    // The photos of one scene as a photographer's folder holds them, and another scene's.
    void put_scene() const {
        const QImage photo = scene(1);
        put("original.jpg", camera_jpeg(photo), 3);
        put("resized.jpg",
            jpeg_of(photo.scaled(600, 450, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 90));
        put("recompressed.jpg", jpeg_of(photo, 60), 2);
        put("cropped.png", [&] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            cropped(photo, 0.02).save(&buffer, "PNG");
            return bytes;
        }());
        put("other.jpg", camera_jpeg(scene(2)));
    }

    // Each marked photo's name to the text a run gives it; the problems of the others.
    std::map<QString, QString> marks(const QList<FileItem>& files) const {
        std::map<QString, QString> found;
        for (const FileItem& item : files) {
            if (!item.similar_to().isEmpty()) {
                found[item.name] =
                    similar_text(item.path, item.similar_to(), item.similar().distance);
            } else if (!item.similar().problem.isEmpty()) {
                found[item.name] = item.similar().problem;
            }
        }
        return found;
    }

    QList<FileItem> searched(int bits, int* reads = nullptr) {
        TestEngine engine(history_folder());
        QList<FileItem> files = engine.list(path("w"));
        SimilarSearch search;
        search.max_distance = bits;
        search.cache_path = path("cache/similar.bin");
        search.reading = [reads](const QString&) {
            if (reads != nullptr) {
                ++*reads;
            }
        };
        EXPECT_TRUE(find_similar(files, search));
        return files;
    }

    const QDateTime began = QDateTime::currentDateTime();
};

TEST_F(SimilarTest, OneSceneIsOneSetKeepingItsLargestPhotoAtEverySimilarity) {
    put_scene();
    for (const Similarity similarity :
         {Similarity::strict, Similarity::normal, Similarity::loose}) {
        SCOPED_TRACE(similarity_key(similarity).toStdString());
        const std::map<QString, QString> found = marks(searched(similarity_bits(similarity)));
        ASSERT_EQ(found.size(), 3U);
        for (const char* other : {"resized.jpg", "recompressed.jpg", "cropped.png"}) {
            ASSERT_TRUE(found.count(other)) << other;
            EXPECT_TRUE(found.at(other).startsWith("与 original.jpg 相似（差异 "))
                << found.at(other).toStdString();
        }
    }
}

TEST_F(SimilarTest, TheKeptPhotoHasMostPixelsThenMostBytesThenIsOldest) {
    const auto photo = [](qint64 pixels, qint64 size, qint64 mtime, int index) {
        return SetPhoto{0x0F0F0F0F0F0F0F0FULL, pixels, size, mtime, index};
    };
    struct Case {
        const char* what;
        SetPhoto one;
        SetPhoto other;
        int kept;
    };
    const Case cases[] = {
        {"more pixels", photo(100, 10, 5, 0), photo(200, 5, 9, 1), 1},
        {"same pixels, larger file", photo(100, 10, 5, 0), photo(100, 20, 9, 1), 1},
        {"same size, older", photo(100, 10, 9, 0), photo(100, 10, 5, 1), 1},
        {"a known time before none", photo(100, 10, -1, 0), photo(100, 10, 5, 1), 1},
        {"all alike: the first given", photo(100, 10, 5, 0), photo(100, 10, 5, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SimilarSet> sets = similar_sets({c.one, c.other}, 4);
        ASSERT_EQ(sets.size(), 1U);
        EXPECT_EQ(sets[0].kept, c.kept);
        ASSERT_EQ(sets[0].others.size(), 1U);
        EXPECT_EQ(sets[0].others[0].index, 1 - c.kept);
    }
}

TEST_F(SimilarTest, SetsHoldOnlyPhotosWithinTheDistanceOfTheirKeptOne) {
    // Many photos of few looks, some one bit apart, and thousands of one hash: sets form as
    // a comparison of every pair would form them.
    std::vector<SetPhoto> photos;
    QRandomGenerator random(7);
    for (int i = 0; i < 3000; ++i) {
        const quint64 look = i < 1000 ? 0 : random.generate64();
        photos.push_back({look ^ (i % 3 == 0 ? 1ULL << (i % 64) : 0), 100 + i, 10, 0, i});
    }
    const std::vector<SimilarSet> sets = similar_sets(photos, 8);
    std::vector<int> set_of(photos.size(), -1);
    for (size_t s = 0; s < sets.size(); ++s) {
        for (const SimilarSet::Other& other : sets[s].others) {
            EXPECT_EQ(set_of[static_cast<size_t>(other.index)], -1);
            set_of[static_cast<size_t>(other.index)] = static_cast<int>(s);
            EXPECT_EQ(other.distance,
                      hash_distance(photos[static_cast<size_t>(other.index)].hash,
                                    photos[static_cast<size_t>(sets[s].kept)].hash));
            EXPECT_LE(other.distance, 8);
        }
    }
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets[0].kept, 999);  // the most pixels of the thousand alike
    EXPECT_EQ(sets[0].others.size(), 999U);
    EXPECT_EQ(sets.size(), 1U);  // random looks lie far apart
}

TEST_F(SimilarTest, WhatCannotBeComparedSaysWhyAndFailsAlone) {
    put_scene();
    // An image that says it has ten billion pixels (100000 × 100000), and no more.
    put("huge.png", QByteArray::fromHex("89504e470d0a1a0a") +
                        png_chunk("IHDR", QByteArray::fromHex("000186a0000186a00806000000")) +
                        png_chunk("IDAT", QByteArray::fromHex("789c030000000001")) +
                        png_chunk("IEND", {}));
    // A JPEG frame of 20000 × 20000 with a scan that holds nothing.
    put("frame.jpg", QByteArray::fromHex("ffd8ffc0000b084e204e2001011100"
                                         "ffc4001400010000000000000000000000000000000000"
                                         "ffda0008010100003f00ffd9"));
    put("noise.jpg", QByteArray(5000, 'x'));
    put("iphone.heic", heic_with_date("2021:05:06 07:08:09"));
    // A HEIC whose Exif block holds a JPEG thumbnail of the scene is compared by it.
    put("phone.heic",
        heic_with_exif(exif_with_thumbnail(jpeg_of(
            scene(1).scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 80))));
    // A thumbnail that lies past its segment: the photo is decoded instead.
    put("pointer.jpg", with_exif(jpeg_of(scene(1).scaled(900, 675), 85),
                                 exif_with_thumbnail(QByteArray(200, 'x'), 1 << 30, 200)));
    const std::map<QString, QString> found = marks(searched(8));
    EXPECT_EQ(found.at("huge.png"), "无法比较：图片像素过多");
    EXPECT_EQ(found.at("frame.jpg"), "无法比较：图片像素过多");
    EXPECT_EQ(found.at("noise.jpg"), "无法比较：无法读取图片");
    EXPECT_EQ(found.at("iphone.heic"), "无法比较：HEIC 无缩略图");
    EXPECT_TRUE(found.at("phone.heic").startsWith("与 original.jpg 相似"))
        << found.at("phone.heic").toStdString();
    EXPECT_TRUE(found.at("pointer.jpg").startsWith("与 original.jpg 相似"))
        << found.at("pointer.jpg").toStdString();
    EXPECT_TRUE(found.at("resized.jpg").startsWith("与 original.jpg 相似"));
    EXPECT_FALSE(found.count("other.jpg"));
}

TEST_F(SimilarTest, TheThumbnailIsTakenWhereLargeEnoughAndOfThePhotosShape) {
    const QImage photo = scene(3);
    struct Case {
        const char* what;
        QSize thumbnail;
        bool taken;
    };
    const Case cases[] = {
        {"160 × 120", QSize(160, 120), true},
        {"too small", QSize(120, 90), false},
        {"another shape (bars)", QSize(160, 160), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray thumbnail = jpeg_of(photo.scaled(c.thumbnail), 80);
        put("photo.jpg", with_exif(jpeg_of(photo, 85), exif_with_thumbnail(thumbnail)));
        const ReadOnlyFile file(to_native(path("w/photo.jpg")));
        const PhotoLook look = photo_look(file);
        ASSERT_EQ(look.problem, LookProblem::none);
        EXPECT_EQ(look.from_thumbnail, c.taken);
        EXPECT_EQ(QSize(look.width, look.height), photo.size());
        EXPECT_LE(std::min(look.image.width(), look.image.height()), c.taken ? 120 : 300);
    }
}

TEST_F(SimilarTest, ASecondSearchReadsNoPhotoAgainAndAnEditedOneOnce) {
    put_scene();
    int first = 0;
    const std::map<QString, QString> before = marks(searched(8, &first));
    EXPECT_EQ(first, 5);
    int second = 0;
    EXPECT_EQ(marks(searched(8, &second)), before);
    EXPECT_EQ(second, 0);
    put("other.jpg", camera_jpeg(scene(4)), 5);  // replaced: another size and time
    int third = 0;
    EXPECT_EQ(marks(searched(8, &third)), before);
    EXPECT_EQ(third, 1);
}

TEST_F(SimilarTest, ADamagedCacheIsAnEmptyOne) {
    put_scene();
    int reads = 0;
    (void)searched(8, &reads);
    QByteArray stored = read_file("cache/similar.bin");
    ASSERT_GT(stored.size(), 16);
    for (const QByteArray& damaged :
         {stored.left(stored.size() - 1), QByteArray("OVPH\x02\0\0\0", 8) + stored.mid(8),
          stored.left(12) + QByteArray("\xFF\xFF\xFF\x7F", 4) + stored.mid(16)}) {
        write_file("cache/similar.bin", damaged);
        reads = 0;
        EXPECT_EQ(marks(searched(8, &reads)).size(), 3U);
        EXPECT_EQ(reads, 5);
    }
}

TEST_F(SimilarTest, AByteDuplicateIsNoSimilarPhoto) {
    put_scene();
    put("copy of original.jpg", read_file("w/original.jpg"), 9);
    const std::map<QString, QString> found = marks(searched(8));
    EXPECT_FALSE(found.count("copy of original.jpg"));
    EXPECT_EQ(found.size(), 3U);
}

TEST_F(SimilarTest, ARunSetsSimilarPhotosAsideWithTheirSidecars) {
    put_scene();
    put("resized.xmp", "<x:xmpmeta/>");
    for (const SimilarChoice choice : {SimilarChoice::skip, SimilarChoice::folder}) {
        SCOPED_TRACE(similar_choice_key(choice).toStdString());
        TestEngine engine(history_folder());
        QList<FileItem> files = engine.scan(path("w"));
        ASSERT_EQ(engine.session.find_similar(files, Similarity::normal, engine.stop.get_token()),
                  StepEnd::done);
        RunOptions options = copying();
        options.similar = choice;
        const SortResult result = engine.run(files, {path("t")}, options);
        std::map<QString, DetailEntry> by_name;
        for (const DetailEntry& detail : result.details) {
            by_name[detail.file] = detail;
        }
        if (choice == SimilarChoice::skip) {
            EXPECT_TRUE(
                by_name.at("resized.jpg").message.startsWith("与 original.jpg 相似（差异 "));
            EXPECT_TRUE(by_name.at("resized.xmp").message.startsWith("与 resized.jpg 同组：与 "));
            EXPECT_FALSE(exists("t/相似照片"));
        } else {
            EXPECT_TRUE(exists("t/相似照片/resized.jpg"));
            EXPECT_TRUE(exists("t/相似照片/resized.xmp"));
            EXPECT_TRUE(exists("t/相似照片/cropped.png"));
            EXPECT_FALSE(exists("t/相似照片/original.jpg"));
            EXPECT_FALSE(exists("t/相似照片/other.jpg"));
        }
        QDir(path("t")).removeRecursively();
    }
}

// Into the system's trash (a freedesktop trash in a home of the test's own), with the photo's
// sidecar; the undo brings them back.
TEST_F(SimilarTest, SimilarPhotosGoIntoTheTrashWithTheirSidecarsAndComeBack) {
    SKIP_UNDER_WINE_WITHOUT_TRASH();
    const TestHome home(path("家"));
    put_scene();
    put("resized.xmp", "<x:xmpmeta/>");
    TestEngine engine(history_folder());
    QList<FileItem> files = engine.scan(path("w"));
    ASSERT_EQ(engine.session.find_similar(files, Similarity::normal, engine.stop.get_token()),
              StepEnd::done);
    RunOptions options{SortMode::move};
    options.similar = SimilarChoice::trash;
    const SortResult result = engine.run(files, {path("w")}, options);
    EXPECT_EQ(QDir(home.trash() + "/files").entryList(QDir::Files, QDir::Name),
              (QStringList{"cropped.png", "recompressed.jpg", "resized.jpg", "resized.xmp"}));
    EXPECT_TRUE(exists("w/图片/original.jpg") && exists("w/图片/other.jpg"));
    EXPECT_EQ(engine.history.undo_latest({}, engine.should_stop()).success_count,
              result.success_count);
    EXPECT_TRUE(exists("w/resized.jpg") && exists("w/resized.xmp") && exists("w/original.jpg"));
}

TEST_F(SimilarTest, AnotherPhotoChosenToBeKeptIsNamedByTheOthers) {
    put_scene();
    QList<FileItem> files = searched(8);
    const auto at = [&files](const QString& name) {
        return static_cast<int>(
            std::find_if(files.begin(), files.end(),
                         [&](const FileItem& item) { return item.name == name; }) -
            files.begin());
    };
    EXPECT_FALSE(keep_similar(files, at("other.jpg"))) << "in no set";
    ASSERT_TRUE(keep_similar(files, at("resized.jpg")));
    const std::map<QString, QString> found = marks(files);
    ASSERT_EQ(found.size(), 3U);
    for (const char* other : {"original.jpg", "recompressed.jpg", "cropped.png"}) {
        EXPECT_TRUE(found.at(other).startsWith("与 resized.jpg 相似（差异 "))
            << found.at(other).toStdString();
    }
    const FileItem& original = files[at("original.jpg")];
    EXPECT_EQ(original.similar().distance,
              hash_distance(original.similar().hash, files[at("resized.jpg")].similar().hash));
    ASSERT_TRUE(keep_similar(files, at("resized.jpg"))) << "kept already: nothing changes";
    EXPECT_EQ(marks(files), found);
}

TEST_F(SimilarTest, ADeepScanPassesOverTheSimilarPhotosFolder) {
    put("相似照片/resized.jpg", jpeg_of(scene(1).scaled(600, 450), 90));
    put("album/photo.jpg", camera_jpeg(scene(1)));
    TestEngine engine(history_folder());
    QStringList listed;
    for (const FileItem& item : engine.scan(path("w"), ScanOptions{true})) {
        listed.append(QDir(path("w")).relativeFilePath(item.path));
    }
    EXPECT_EQ(listed, QStringList{"album/photo.jpg"});
}

TEST_F(SimilarTest, AStoppedSearchMarksNothing) {
    put_scene();
    TestEngine engine(history_folder());
    QList<FileItem> files = engine.list(path("w"));
    SimilarSearch search;
    int asked = 0;
    search.should_stop = [&asked] { return ++asked > 2; };
    EXPECT_FALSE(find_similar(files, search));
    EXPECT_TRUE(marks(files).empty());
}

}  // namespace
