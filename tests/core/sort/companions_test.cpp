#include <QDir>
#include <QFile>

#include "core/sort/companions.h"
#include "support/engine.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace {

FileItem record(const QString& name) {
    FileItem item{"/d/" + name, name, QString(), 1, {}, {}};
    const qsizetype dot = name.lastIndexOf('.');
    item.extension = dot > 0 ? name.mid(dot).toLower() : QString();
    return item;
}

// The groups as "main: others", sorted.
QStringList groups_of(const QStringList& names) {
    QList<FileItem> files;
    for (const QString& name : names) {
        files.append(record(name));
    }
    QStringList groups;
    for (const CompanionGroup& group : companion_groups(files)) {
        QStringList others;
        for (const int other : group.others) {
            others.append(files[other].name);
        }
        groups.append(files[group.main].name + ": " + others.join(", "));
    }
    groups.sort();
    return groups;
}

TEST(Companions, FilesOfOneStemThatBelongTogether) {
    EXPECT_EQ(groups_of({"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp", "IMG_1.JPG.json", "IMG_1.AAE",
                         "IMG_1.txt", "IMG_10.JPG"}),
              QStringList({"IMG_1.JPG: IMG_1.CR2, IMG_1.xmp, IMG_1.JPG.json, IMG_1.AAE"}));
    EXPECT_EQ(groups_of({"DSC_2.NEF", "DSC_2.xmp"}), QStringList({"DSC_2.NEF: DSC_2.xmp"}));
    EXPECT_EQ(groups_of({"VID_3.MP4", "VID_3.THM", "VID_3.MP4.xmp"}),
              QStringList({"VID_3.MP4: VID_3.THM, VID_3.MP4.xmp"}));
    EXPECT_EQ(groups_of({"发票.pdf", "发票.ofd", "发票.xml"}),
              QStringList({"发票.pdf: 发票.ofd, 发票.xml"}));
    EXPECT_EQ(groups_of({"报告.pdf", "报告.docx", "a.xmp", "b.json", "c.jpg", "d.mp4.txt"}),
              QStringList())
        << "no companions";
}

class CompanionRunTest : public TempDirTest {};

// A photo with its raw file and sidecars, and an e-invoice, each travel as one group: the
// group's files go where the main file goes, under one clash number, the plan says so, and an
// undo puts every file back; a group whose file is still being downloaded stays whole.
TEST_F(CompanionRunTest, AGroupGoesWhereItsMainFileGoesAndComesBackWhole) {
    write_file("d/IMG_1.JPG", jpeg_with_date("2019:07:14 10:20:30"));
    write_file("d/IMG_1.CR2", "raw");
    write_file("d/IMG_1.xmp", "<x/>");
    write_file("d/IMG_1.JPG.json", "{}");
    write_file("d/发票.pdf", "pdf");
    write_file("d/发票.ofd", QByteArray("PK\x03\x04", 4));
    write_file("d/发票.xml", "<invoice/>");
    write_file("d/VID_2.MP4", "video");
    write_file("d/VID_2.THM", "thumb");
    write_file("d/VID_2.THM.aria2", "downloading");
    write_file("d/图片/2019/07/IMG_1.JPG", "another photo of that name");
    const QHash<QString, QByteArray> before = snapshot("d");
    TestEngine engine;
    ASSERT_TRUE(engine.rules.set_date_folders("图片", DateFolders::year_month));
    const Scanned scanned = engine.scanned(path("d"));
    const std::vector<Decided> why =
        engine.session.decisions(scanned.files, scanned.report.started_ns);
    for (qsizetype i = 0; i < scanned.files.size(); ++i) {
        if (scanned.files[i].name == "IMG_1.CR2") {
            EXPECT_EQ(why[static_cast<size_t>(i)].rule, "随 IMG_1.JPG 一起");
            EXPECT_EQ(scanned.files[i].target_folder, "图片/2019/07");
        }
    }
    const SortResult run = engine.run(scanned.files, {path("d")});
    EXPECT_EQ(read_file("d/图片/2019/07/IMG_1_1.JPG"), jpeg_with_date("2019:07:14 10:20:30"));
    for (const char* name : {"IMG_1_1.CR2", "IMG_1_1.xmp", "IMG_1_1.JPG.json"}) {
        EXPECT_TRUE(exists(QStringLiteral("d/图片/2019/07/") + name)) << name;
    }
    for (const char* name : {"发票.pdf", "发票.ofd", "发票.xml"}) {
        EXPECT_TRUE(exists(QStringLiteral("d/文档/") + QString::fromUtf8(name))) << name;
    }
    EXPECT_TRUE(exists("d/VID_2.MP4")) << "its thumbnail is still being downloaded";
    EXPECT_TRUE(exists("d/VID_2.THM"));
    bool held = false;
    for (const DetailEntry& detail : run.details) {
        held = held || (detail.file == "VID_2.MP4" && detail.status == "skipped" &&
                        detail.message.startsWith("与 VID_2.THM 同组："));
    }
    EXPECT_TRUE(held);
    ASSERT_EQ(engine.history.undo_latest({}, {}).fail_count, 0);
    EXPECT_EQ(snapshot("d"), before);
}

}  // namespace
