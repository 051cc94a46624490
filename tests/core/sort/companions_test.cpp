#include <QDir>
#include <QFile>

#include <algorithm>

#include "core/scan/invoice_xml.h"
#include "core/sort/companions.h"
#include "support/engine.h"
#include "support/media_files.h"
#include "support/temp_dir.h"

namespace {

FileItem record(const QString& name) {
    FileItem item{"/d/" + name, name, QString(), 1, {}, {}};
    const qsizetype dot = name.lastIndexOf('.');
    item.extension = dot > 0 ? name.mid(dot).toLower() : QString();
    item.set_invoice_xml(item.extension == ".xml" && name.startsWith("发票"));  // as if read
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
    EXPECT_EQ(groups_of({"settings.pdf", "settings.xml"}), QStringList())
        << "an .xml that is no invoice";
    EXPECT_EQ(groups_of({"报告.pdf", "报告.docx", "a.xmp", "b.json", "c.jpg", "d.mp4.txt"}),
              QStringList())
        << "no companions";
}

// An .xml is an invoice's by its root element, whatever comes before it.
TEST(Companions, AnInvoicesXmlByItsRootElement) {
    const struct {
        const char* head;
        bool invoice;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EInvoice><Header/></EInvoice>", true},
        {"\xEF\xBB\xBF<!-- 电子发票 --><!DOCTYPE x><inv:Invoice xmlns:inv=\"urn:x\">", true},
        {"<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un\">", true},
        {"<CreditNote xmlns=\"urn:oasis\">", true},
        {"<config><invoice/></config>", false},
        {"<config/>", false},
        {"<?xml version=\"1.0\"?><!-- <Invoice> -->", false},
        {"not xml at all", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_invoice_xml(QByteArrayView(c.head)), c.invoice) << c.head;
    }
}

class CompanionRunTest : public TempDirTest {};

// An .xml beside a .pdf of its stem that is no invoice goes where its own rule sends it; an
// e-invoice's .xml goes with its .pdf.
TEST_F(CompanionRunTest, AnXmlThatIsNoInvoiceGoesItsOwnWay) {
    write_file("d/settings.pdf", "pdf");
    write_file("d/settings.xml", "<?xml version=\"1.0\"?>\n<config/>");
    write_file("d/25442000000012345678.pdf", "pdf");
    write_file("d/25442000000012345678.xml", "<?xml version=\"1.0\"?>\n<EInvoice/>");
    TestEngine engine(history_folder());
    ConditionRule settings;
    settings.name = "设置";
    settings.folder = "设置";
    settings.extensions = {".xml"};
    ASSERT_TRUE(engine.rules.set_condition_rules({settings}));
    const SortResult run = engine.run(engine.scan(path("d")), {path("d")});
    ASSERT_EQ(run.fail_count, 0);
    EXPECT_TRUE(exists("d/设置/settings.xml"));
    EXPECT_TRUE(exists("d/文档/settings.pdf"));
    EXPECT_TRUE(exists("d/文档/25442000000012345678.xml"));
    EXPECT_TRUE(exists("d/文档/25442000000012345678.pdf"));
}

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

// The file's modification time set days back.
void age(const QString& file, int days) {
    QFile opened(file);
    ASSERT_TRUE(opened.open(QIODevice::ReadWrite));
    ASSERT_TRUE(opened.setFileTime(QDateTime::currentDateTime().addDays(-days),
                                   QFileDevice::FileModificationTime));
}

// A photo that repeats another is skipped or sent to the duplicates' folder with its sidecars; a
// sidecar that repeats another file goes with its photo all the same.
TEST_F(CompanionRunTest, AGroupSharesItsMainFilesFateAsADuplicate) {
    for (const DuplicateChoice choice : {DuplicateChoice::skip, DuplicateChoice::folder}) {
        const QString d = duplicate_choice_key(choice) + "/d";
        SCOPED_TRACE(d.toStdString());
        age(write_file(d + "/a/IMG_1.JPG", "photo"), 3);
        write_file(d + "/b/IMG_1.JPG", "photo");
        write_file(d + "/b/IMG_1.xmp", "<b/>");
        write_file(d + "/b/IMG_1.JPG.json", "{}");
        write_file(d + "/c/IMG_2.JPG", "another photo");
        write_file(d + "/c/IMG_2.xmp", "<same/>");
        age(write_file(d + "/e/note.xmp", "<same/>"), 3);
        TestEngine engine(history_folder());
        ScanOptions deep;
        deep.deep = true;
        QList<FileItem> files = engine.scan(path(d), deep);
        ASSERT_TRUE(engine.find_duplicates(files, path(d)));
        const SortResult run = engine.run(files, {path(d)}, RunOptions{SortMode::move, choice});
        EXPECT_EQ(run.fail_count, 0);
        EXPECT_EQ(read_file(d + "/图片/IMG_1.JPG"), "photo");
        EXPECT_EQ(read_file(d + "/图片/IMG_2.xmp"), "<same/>") << "with its photo";
        const QString repeated = choice == DuplicateChoice::skip ? d + "/b/" : d + "/重复文件/";
        for (const char* name : {"IMG_1.JPG", "IMG_1.xmp", "IMG_1.JPG.json"}) {
            EXPECT_TRUE(exists(repeated + name)) << name;
        }
        if (choice == DuplicateChoice::skip) {
            const auto said =
                std::find_if(run.details.begin(), run.details.end(), [](const DetailEntry& detail) {
                    return QDir::fromNativeSeparators(detail.path).endsWith("b/IMG_1.xmp");
                });
            ASSERT_NE(said, run.details.end());
            EXPECT_EQ(said->message, QStringLiteral("与 IMG_1.JPG 同组：与 %1 内容相同")
                                         .arg(QDir::toNativeSeparators("a/IMG_1.JPG")));
        }
    }
}

// Two photos of one second, each with its raw file and sidecar, and a third photo alone, renamed
// by that second in any order of the records: each group takes one clash number for all its
// files, and the plan names them as the run does.
TEST_F(CompanionRunTest, GroupsOfOneMadeNameKeepTheirOwnMembers) {
    for (int i = 1; i <= 3; ++i) {
        write_file(QStringLiteral("d/IMG_%1.JPG").arg(i),
                   jpeg_with_date("2021:05:11 22:48:13") + QByteArray::number(i));
        if (i < 3) {
            write_file(QStringLiteral("d/IMG_%1.CR2").arg(i), "raw " + QByteArray::number(i));
            write_file(QStringLiteral("d/IMG_%1.xmp").arg(i), "xmp " + QByteArray::number(i));
        }
    }
    TestEngine engine(history_folder());
    ASSERT_TRUE(engine.rules.set_rename_template("图片", "{年}{月}{日}_{时}{分}{秒}"));
    QList<FileItem> files = engine.scan(path("d"));
    std::sort(files.begin(), files.end(), [](const FileItem& a, const FileItem& b) {
        return a.name > b.name;  // the lone photo first, each group's .xmp before its photo
    });
    const SortResult plan = engine.plan(files, {path("d")});
    const SortResult run = engine.run(files, {path("d")});
    ASSERT_EQ(run.fail_count, 0);
    for (qsizetype i = 0; i < plan.details.size(); ++i) {
        EXPECT_EQ(plan.details[i].placed_name, run.details[i].placed_name)
            << run.details[i].file.toStdString();
    }
    QStringList stems;
    for (const QString& name : QDir(path("d/图片")).entryList({"*.CR2"}, QDir::Files)) {
        stems.append(name.chopped(4));
    }
    ASSERT_EQ(stems.size(), 2);
    for (const QString& stem : stems) {
        const QByteArray number = read_file("d/图片/" + stem + ".CR2").right(1);
        EXPECT_TRUE(read_file("d/图片/" + stem + ".JPG").endsWith(number)) << stem.toStdString();
        EXPECT_EQ(read_file("d/图片/" + stem + ".xmp"), "xmp " + number) << stem.toStdString();
    }
    EXPECT_EQ(read_file("d/图片/20210511_224813.JPG").right(1), "3") << "first come";
}

// A name's length as the system counts it.
qsizetype length_of(const QString& name) {
#ifdef _WIN32
    return name.size();  // UTF-16 units
#else
    return name.toUtf8().size();  // bytes
#endif
}

// A name of exactly length units, ending in tail: text of more than one byte a character where
// the file system can hold it (Wine keeps names as UTF-8 bytes: no more than 255 of them).
QString name_of_length(qsizetype length, const QString& tail) {
#ifdef _WIN32
    const QString start;
#else
    const QString start = QStringLiteral("长名");
#endif
    return start + QString(length - length_of(start + tail), 'a') + tail;
}

// Every name a run makes fits the system's limit, cut in its text: the clash name of a name at
// the limit, a group's clash names where a sidecar is named after its photo's whole name, and a
// group renamed by a template; the group keeps one stem, and the undo gives every name back.
TEST_F(CompanionRunTest, EveryNameFitsTheSystemsLimit) {
    const QString lone = name_of_length(255, ".txt");
    const QString photo = name_of_length(250, ".jpg");
    const QString stem = photo.chopped(4);
    write_file("d/" + lone, "lone");
    write_file("d/文档/" + lone, "another");
    write_file("d/" + photo, "photo");
    write_file("d/" + photo + ".json", "{}");
    write_file("d/" + stem + ".xmp", "<x/>");
    write_file("d/图片/" + photo, "another photo");
    write_file("t/" + photo, "photo t");
    write_file("t/" + photo + ".json", "{t}");
    const QHash<QString, QByteArray> before = snapshot("d");
    TestEngine engine(history_folder());
    const SortResult run = engine.run(engine.scan(path("d")), {path("d")});
    EXPECT_EQ(run.fail_count, 0);
    ASSERT_TRUE(engine.rules.set_rename_template("图片", "{原名}{原名}"));
    const SortResult renamed = engine.run(engine.scan(path("t")), {path("t")});
    EXPECT_EQ(renamed.fail_count, 0);
    QStringList made;
    for (const char* folder : {"d/文档", "d/图片", "t/图片"}) {
        for (const QString& name : QDir(path(folder)).entryList(QDir::Files)) {
            EXPECT_LE(length_of(name), 255) << name.toStdString();
            made.append(name);
        }
    }
    const auto cut = [&](const QString& wanted) {
        return std::any_of(made.begin(), made.end(), [&](const QString& name) {
            return name.endsWith(wanted) && stem.startsWith(name.chopped(wanted.size())) &&
                   name.size() < stem.size() + wanted.size();
        });
    };
    EXPECT_TRUE(std::any_of(made.begin(), made.end(), [&](const QString& name) {
        return name.endsWith("_1.txt") && lone.startsWith(name.chopped(6));
    })) << "the lone file's clash name";
    EXPECT_TRUE(cut("_1.jpg") && cut("_1.jpg.json") && cut("_1.xmp")) << "the group's clash names";
    const QStringList in_t = QDir(path("t/图片")).entryList(QDir::Files);
    ASSERT_EQ(in_t.size(), 2);
    EXPECT_EQ(in_t[0] + ".json", in_t[1]) << "the sidecar after its photo's whole name";
    ASSERT_EQ(engine.history.undo_latest({}, {}).fail_count, 0);
    ASSERT_EQ(engine.history.undo_latest({}, {}).fail_count, 0);
    EXPECT_EQ(snapshot("d"), before);
}

}  // namespace
