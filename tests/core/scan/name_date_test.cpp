#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include "core/scan/name_date.h"
#include "support/engine.h"
#include "support/temp_dir.h"

namespace {

TEST(NameDate, TheNamesCamerasPhonesAndPeopleWrite) {
    const struct {
        const char* name;
        const char* date;  // yyyy-MM-dd, or "" for no date
        const char* time;  // HH:mm:ss.zzz, or "" for none
        bool has_day;
    } cases[] = {
        {"微信图片_20200101123456.jpg", "2020-01-01", "12:34:56.000", true},
        {"微信图片_20200101123456_2.jpg", "2020-01-01", "12:34:56.000", true},
        {"IMG_20190714_101530.jpg", "2019-07-14", "10:15:30.000", true},
        {"img_20190714_101530_HDR.JPG", "2019-07-14", "10:15:30.000", true},
        {"VID_20210301_080910.mp4", "2021-03-01", "08:09:10.000", true},
        {"VID20230807144322.mp4", "2023-08-07", "14:43:22.000", true},
        {"IMG20230807144322.jpg", "2023-08-07", "14:43:22.000", true},
        {"IMG20230807144322_BURST001.jpg", "2023-08-07", "14:43:22.000", true},
        {"PXL_20230508_101530123.jpg", "2023-05-08", "10:15:30.123", true},
        {"IMG-20220102-WA0003.jpg", "2022-01-02", "", true},
        {"Screenshot_2023-05-08-10-15-30.png", "2023-05-08", "10:15:30.000", true},
        {"Screenshot_20230508_101530.png", "2023-05-08", "10:15:30.000", true},
        {"Screenshot_20230508-101530.png", "2023-05-08", "10:15:30.000", true},
        {"Screenshot_20230508-101530_微信.jpg", "2023-05-08", "10:15:30.000", true},
        {"屏幕截图 2023-05-08 101530.png", "2023-05-08", "10:15:30.000", true},
        {"20230508_101530.jpg", "2023-05-08", "10:15:30.000", true},
        {"会议纪要 2023-05-08.docx", "2023-05-08", "", true},
        {"scan_2023_05_08.pdf", "2023-05-08", "", true},
        {"2023.05.08 合同.pdf", "2023-05-08", "", true},
        {"报告20230508终稿.docx", "2023-05-08", "", true},
        {"2023年5月8日 会议.docx", "2023-05-08", "", true},
        {"发票-2023-12.pdf", "2023-12-01", "", false},
        {"账单_2023_07.xlsx", "2023-07-01", "", false},
        {"2023年11月 工资条.pdf", "2023-11-01", "", false},
        // Not dates.
        {"IMG_0001.JPG", "", "", true},
        {"20231345.jpg", "", "", true},
        {"报告2023版.docx", "", "", true},
        {"1577836800000.jpg", "", "", true},
        {"VID20231345144322.mp4", "", "", true},
        {"IMG20230807.jpg", "2023-08-07", "", true},
        {"订单20230807144322.pdf", "", "", true},
        {"dji_export_169139000000.jpg", "", "", true},
        {"v2023.12.zip", "", "", true},
        {"20230230.txt", "", "", true},
        {"12345678901234567.bin", "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NameDate> found = date_in_name(QString::fromUtf8(c.name));
        if (*c.date == '\0') {
            EXPECT_FALSE(found) << found->date.toString(Qt::ISODate).toStdString();
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->date, QDate::fromString(c.date, Qt::ISODate));
        EXPECT_EQ(found->has_day, c.has_day);
        EXPECT_EQ(found->time ? found->time->toString("HH:mm:ss.zzz").toStdString() : "", c.time);
    }
    // Milliseconds since 1970 after the chat app's and the drone app's prefixes, in local time.
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(1577836800123);
    for (const char* name : {"mmexport1577836800123.jpg", "wx_camera_1577836800123.mp4",
                             "dji_export_1577836800123.jpg", "DJI_EXPORT_1577836800123.MP4"}) {
        const std::optional<NameDate> found = date_in_name(QString::fromUtf8(name));
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->date, moment.date()) << name;
        EXPECT_EQ(found->time, moment.time()) << name;
    }
}

class NameDateTreeTest : public TempDirTest {
  protected:
    void touch(const QString& relative, const QDateTime& when) {
        QFile file(write_file(relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
};

// Photos a chat app stripped of their Exif are filed by the date in their name, a month-only
// name by its month (the modification time's day where it lies in that month), and a date no
// camera could have taken gives way to the modification time.
TEST_F(NameDateTreeTest, DateFoldersTakeTheDateInTheName) {
    const QDateTime copied(QDate(2024, 12, 20), QTime(9, 0));
    touch("d/微信图片_20200101123456.jpg", copied);
    touch("d/mmexport1577836800000.jpg", copied);
    touch("d/发票-2023-12.pdf", QDateTime(QDate(2023, 12, 15), QTime(9, 0)));
    touch("d/账单_2023_07.pdf", copied);
    touch("d/IMG_19800101_000000.jpg", copied);
    TestEngine engine;
    ASSERT_TRUE(engine.rules.set_date_folders("图片", DateFolders::year_month));
    ASSERT_TRUE(engine.rules.set_date_folders("文档", DateFolders::year_month_day));
    const QString january = QDateTime::fromMSecsSinceEpoch(1577836800000).toString("yyyy/MM");
    QStringList folders;
    for (const FileItem& item : engine.scan(path("d"))) {
        folders.append(item.name + " → " + item.target_folder);
    }
    folders.sort();
    QStringList expected(
        {"IMG_19800101_000000.jpg → 图片/2024/12", "mmexport1577836800000.jpg → 图片/" + january,
         "微信图片_20200101123456.jpg → 图片/2020/01", "发票-2023-12.pdf → 文档/2023/12/15",
         "账单_2023_07.pdf → 文档/2023/07/01"});
    expected.sort();
    EXPECT_EQ(folders, expected);
}

}  // namespace
