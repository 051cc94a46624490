#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QImage>
#include <cmath>

#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QSemaphore>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <stdexcept>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include "support/fs_hooks.h"
#endif

#include "gui/app/settings.h"
#include "gui/sort/classify_page.h"
#include "gui/sort/classify_page_parts.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"
#include "gui/work/work_job.h"
#include "support/gui_test.h"
#include "support/photo_files.h"

namespace {

class ClassifyPageTest : public GuiTest {
  protected:
    ClassifyPage& page() { return *window().page<ClassifyPage>(); }

    // Types a folder into the scan field and presses the scan button.
    void scan(const QString& folder, bool deep = false) {
        page().source_entry->setText(folder);
        if (page().deep_scan_var->isChecked() != deep) {
            click(page().deep_scan_var);
        }
        click(page().scan_btn);
    }

    // The drop target is set up 100 ms after the page is built.
    void wait_for_drop_target() {
        printed_by([&] { fire_timer(&page(), "drop_setup_timer"); });
        ASSERT_TRUE(page().drop_frame->acceptDrops());
    }

    void drop(const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(page().drop_frame, &enter);
        const bool takes = !urls.isEmpty() && urls.first().isLocalFile();
        EXPECT_EQ(page().drop_frame->property("role").toString(), takes ? "drop_hot" : "drop");
        QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page().drop_frame, &dropped);
    }

    QString progress_colour() { return text_colour_of(page().progress_label); }

    // Category names of the preview, top to bottom, and the file lines of one box.
    QStringList preview_categories() { return label_texts(page().result_list, "category_name"); }
    QWidget* box_of(const QString& category) {
        for (QWidget* box : page().result_list->findChildren<QWidget*>("category_box")) {
            if (box->property("category").toString() == category) {
                return box;
            }
        }
        return nullptr;
    }
};

TEST_F(ClassifyPageTest, StartState) {
    ClassifyPage& p = page();
    EXPECT_EQ(p.mode, "copy");
    EXPECT_FALSE(p.deep_scan);
    EXPECT_TRUE(child<QRadioButton>("copy_radio")->isChecked());
    EXPECT_EQ(child<QRadioButton>("move_radio")->text(), "移动文件");
    EXPECT_EQ(p.deep_scan_var->text(), "深度扫描");
    EXPECT_FALSE(p.classify_btn->isEnabled()) << "nothing to sort before a scan";
    EXPECT_EQ(p.classify_btn->text(), "✅ 开始分类");
    EXPECT_EQ(p.scan_btn->text(), "🔍 扫描文件");
    EXPECT_EQ(p.clear_btn->text(), "🗑️ 清空结果");
    EXPECT_EQ(p.drop_label->text(), "点击此处选择文件夹\n或拖放文件夹到此区域");
    EXPECT_EQ(p.source_entry->placeholderText(), "点击选择或拖放文件夹到此区域...");
    EXPECT_EQ(p.target_entry->placeholderText(), "选择分类后文件存放的位置（默认为扫描文件夹）");
    EXPECT_EQ(p.drop_frame->height(), 150);
    EXPECT_EQ(p.drop_frame->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(p.result_title->text(), "扫描结果");
    EXPECT_TRUE(p.result_info->text().isEmpty());
    EXPECT_TRUE(p.progress_label->text().isEmpty());
    EXPECT_EQ(p.progress_bar->value(), 0);
}

TEST_F(ClassifyPageTest, OptionsFollowTheControls) {
    click(child<QRadioButton>("move_radio"));
    EXPECT_EQ(page().mode, "move");
    click(child<QRadioButton>("copy_radio"));
    EXPECT_EQ(page().mode, "copy");
    click(page().deep_scan_var);
    EXPECT_TRUE(page().deep_scan);
    click(page().deep_scan_var);
    EXPECT_FALSE(page().deep_scan);
}

// "保留子文件夹结构" goes with a deep scan: the preview then says each file's whole destination.
TEST_F(ClassifyPageTest, KeepFoldersFollowsDeepScanAndShowsInThePreview) {
    EXPECT_FALSE(page().keep_folders_var->isEnabled());
    write_file("d/旅行/日本/京都.jpg");
    write_file("d/photo_5", QByteArray("\xFF\xD8\xFF\xE0", 4));  // a JPEG without an extension
    std::vector<QString> texts;
    QObject::connect(page().findChild<WorkJob*>(), &WorkJob::progress,
                     [&](int, int, const QString& text) { texts.push_back(text); });
    click(page().deep_scan_var);
    ASSERT_TRUE(page().keep_folders_var->isEnabled());
    click(page().keep_folders_var);
    EXPECT_TRUE(page().keep_folders);
    scan(path("d"), true);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "正在识别 1 个未知类型的文件…"), texts.end());
    QStringList lines;
    for (QLabel* line : page().result_list->findChildren<QLabel*>("file_line")) {
        lines.append(line->text().trimmed() + " | " + line->toolTip());
    }
    lines.sort();
    EXPECT_EQ(lines, QStringList({"• photo_5 | " + path("d") + QDir::separator() + "photo_5\n→ " +
                                      QDir::toNativeSeparators("图片/photo_5"),
                                  "• 京都.jpg  → " + QDir::toNativeSeparators("图片/旅行/日本") +
                                      " | " + path("d") + QDir::separator() +
                                      QDir::toNativeSeparators("旅行/日本/京都.jpg") + "\n→ " +
                                      QDir::toNativeSeparators("图片/旅行/日本/京都.jpg")}));
    click(page().deep_scan_var);
    EXPECT_FALSE(page().keep_folders_var->isEnabled());
    click(page().classify_btn);  // the preview's records, as scanned
    EXPECT_TRUE(exists("d/图片/旅行/日本/京都.jpg"));
    EXPECT_TRUE(exists("d/图片/photo_5"));
}

// "子文件夹与日期" shows while kept folders meet date folders, and decides how they combine.
TEST_F(ClassifyPageTest, AlbumsAndDateFoldersCombineAsChosen) {
    write_file("d/宝宝成长/IMG_20220301_101010.jpg");
    write_file("d/IMG_20220302_101010.jpg");
    window().show();
    click(page().deep_scan_var);
    click(page().keep_folders_var);
    EXPECT_FALSE(page().albums_box->isVisible()) << "no category has date folders";
    ASSERT_TRUE(window().rules.set_date_folders("图片", DateFolders::year_month));
    window().sidebar_button("rules")->click();
    window().sidebar_button("classify")->click();
    EXPECT_TRUE(page().albums_box->isVisible());
    EXPECT_EQ(page().albums_var->currentText(), "相册保持完整");
    const auto placed = [&] {
        QStringList folders;
        for (const FileItem& item : page().files) {
            folders.append(item.name + " → " + item.target_folder);
        }
        folders.sort();
        return folders;
    };
    scan(path("d"), true);
    EXPECT_EQ(placed(), QStringList({"IMG_20220301_101010.jpg → 图片/宝宝成长",
                                     "IMG_20220302_101010.jpg → 图片/2022/03"}));
    page().albums_var->setCurrentText("相册在前");
    scan(path("d"), true);
    EXPECT_EQ(placed(), QStringList({"IMG_20220301_101010.jpg → 图片/宝宝成长/2022/03",
                                     "IMG_20220302_101010.jpg → 图片/2022/03"}));
    page().albums_var->setCurrentText("日期在前");
    scan(path("d"), true);
    EXPECT_EQ(placed(), QStringList({"IMG_20220301_101010.jpg → 图片/2022/03/宝宝成长",
                                     "IMG_20220302_101010.jpg → 图片/2022/03"}));
    click(page().keep_folders_var);
    EXPECT_FALSE(page().albums_box->isVisible());
}

TEST_F(ClassifyPageTest, DropTargetIsSetUpAfterAShortDelay) {
    std::unique_ptr<MainWindow> built;
    bool accepted_at_once = true;
    const std::string out = printed_by([&] {
        built = create_main_window();
        accepted_at_once = built->findChild<QWidget*>("drop_frame")->acceptDrops();
        const auto* later = built->findChild<QTimer*>("drop_setup_timer");
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(later->interval(), DROP_SETUP_DELAY_MS);
        fire_timer(built.get(), "drop_setup_timer");
    });
    EXPECT_FALSE(accepted_at_once);
    EXPECT_EQ(out, "✓ 拖放功能初始化成功\n");
    EXPECT_TRUE(built->findChild<QWidget*>("drop_frame")->acceptDrops());
}

TEST_F(ClassifyPageTest, PlainWindowWorksWithClicksOnly) {
    std::unique_ptr<MainWindow> plain;
    const std::string out = printed_by([&] {
        plain = std::make_unique<MainWindow>(false);
        fire_timer(plain.get(), "drop_setup_timer");
    });
    EXPECT_EQ(out, "⚠ 主窗口不支持拖放，将使用点击选择方式\n");
    EXPECT_FALSE(plain->findChild<QWidget*>("drop_frame")->acceptDrops());
}

TEST_F(ClassifyPageTest, HighlightFollowsThePointer) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(page().drop_frame, &enter);
    EXPECT_EQ(page().drop_frame->property("role").toString(), "drop_hot");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(page().drop_frame, &leave);
    EXPECT_EQ(page().drop_frame->property("role").toString(), "drop");
}

TEST_F(ClassifyPageTest, DropsFillTheFields) {
    const QString folder = QDir::toNativeSeparators(mkdir("我的 文件夹"));
    const QString other = QDir::toNativeSeparators(mkdir("other"));
    const QString file = write_file("我的 文件夹/报告 1.txt");
    wait_for_drop_target();
    const struct {
        QList<QUrl> urls;
        const char* target_before;
        QString scan_after;
        QString target_after;
        QString zone;
        std::string printed;
    } cases[] = {
        {{QUrl::fromLocalFile(folder)},
         "",
         folder,
         folder,
         "✓ 已选择: 我的 文件夹",
         "拖放文件夹成功: " + folder.toStdString() + "\n"},
        {{QUrl::fromLocalFile(folder)},
         "/kept",
         folder,
         "/kept",
         "✓ 已选择: 我的 文件夹",
         "拖放文件夹成功: " + folder.toStdString() + "\n"},
        {{QUrl::fromLocalFile(file)},
         "",
         folder,
         folder,
         "✓ 已选择: 我的 文件夹",
         "拖放文件所在目录: " + folder.toStdString() + "\n"},
        {{QUrl::fromLocalFile(other), QUrl::fromLocalFile(folder)},
         "",
         other,
         other,
         "✓ 已选择: other",
         "拖放文件夹成功: " + other.toStdString() + "\n"},
    };
    for (const auto& c : cases) {
        page().source_entry->clear();
        page().target_entry->setText(QString::fromUtf8(c.target_before));
        const std::string out = printed_by([&] { drop(c.urls); });
        EXPECT_EQ(out, c.printed);
        EXPECT_EQ(page().source_entry->text(), c.scan_after);
        EXPECT_EQ(page().target_entry->text(), c.target_after);
        EXPECT_EQ(page().drop_label->text(), c.zone);
        EXPECT_EQ(page().drop_frame->property("role").toString(), "drop") << "highlight removed";
    }
}

TEST_F(ClassifyPageTest, DropOfAMissingPathChangesNothing) {
    wait_for_drop_target();
    page().source_entry->setText("before");
    const QString gone = QDir::toNativeSeparators(path("gone away"));
    const std::string out = printed_by([&] { drop({QUrl::fromLocalFile(gone)}); });
    EXPECT_EQ(out, "无效路径: " + gone.toStdString() + "\n");
    EXPECT_EQ(page().source_entry->text(), "before");
    EXPECT_TRUE(page().target_entry->text().isEmpty());
    EXPECT_EQ(page().drop_label->text(), DEFAULT_DROP_TEXT);
    EXPECT_EQ(page().drop_frame->property("role").toString(), "drop");
    EXPECT_EQ(printed_by([&] { drop({}); }), "");
}

TEST_F(ClassifyPageTest, ChoosersFillFieldsOrChangeNothing) {
    const QString folder = QDir::toNativeSeparators(mkdir("选中"));
    QStringList titles;
    QStringList starts;
    QString answer = folder;
    page().choose_folder = [&](QWidget*, const QString& title, const QString& start) {
        titles.append(title);
        starts.append(start);
        return answer;
    };
    click(child<QPushButton>("source_browse_btn"));
    EXPECT_EQ(page().source_entry->text(), folder);
    EXPECT_EQ(page().target_entry->text(), folder);
    EXPECT_EQ(page().drop_label->text(), "已选择: 选中");

    answer = QDir::toNativeSeparators(path("elsewhere"));
    click(child<QPushButton>("target_browse_btn"));
    EXPECT_EQ(page().target_entry->text(), answer);
    EXPECT_EQ(page().drop_label->text(), "已选择: 选中");

    answer.clear();  // cancelled
    QTest::mouseClick(page().drop_label, Qt::LeftButton);
    click(child<QPushButton>("target_browse_btn"));
    EXPECT_EQ(page().source_entry->text(), folder);
    EXPECT_EQ(page().target_entry->text(), QDir::toNativeSeparators(path("elsewhere")));
    EXPECT_EQ(page().drop_label->text(), "已选择: 选中");
    EXPECT_EQ(titles, QStringList({"选择要扫描的文件夹", "选择目标文件夹", "选择要扫描的文件夹",
                                   "选择目标文件夹"}));
    // Choosers open where the user is: the field's folder, or home, never the working directory.
    EXPECT_EQ(starts, QStringList({QDir::homePath(), folder, folder, QDir::homePath()}))
        << "the target field names a folder that does not exist";
}

TEST_F(ClassifyPageTest, InputErrorsShowInDangerThenTextColourReturns) {
    EXPECT_FALSE(page().classify_btn->isEnabled()) << "nothing to sort before a scan";

    write_file("d/a.txt");
    scan(path("d"));
    ASSERT_EQ(page().files.size(), 1);
    page().source_entry->setText("   ");
    click(page().scan_btn);
    EXPECT_EQ(page().progress_label->text(), "请先选择要扫描的文件夹");
    EXPECT_EQ(progress_colour(), UI_CONFIG.colors.danger);
    EXPECT_TRUE(preview_categories().isEmpty()) << "a scan that fails its checks clears";
    EXPECT_FALSE(page().classify_btn->isEnabled());

    page().source_entry->setText(path("d/a.txt"));
    click(page().scan_btn);
    EXPECT_EQ(page().progress_label->text(), "选择的路径不是有效的文件夹");

    // Both folder fields emptied after the scan: no run into the working directory.
    scan(path("d"));
    page().source_entry->clear();
    page().target_entry->clear();
    click(page().classify_btn);
    EXPECT_EQ(page().progress_label->text(), "请先选择要扫描的文件夹");
    EXPECT_EQ(progress_colour(), UI_CONFIG.colors.danger);
    EXPECT_FALSE(exists("文档"));
    EXPECT_TRUE(page().classify_btn->isEnabled());

    scan(path("d"));
    EXPECT_EQ(page().progress_label->text(), "扫描完成，共找到 1 个文件");
    EXPECT_EQ(progress_colour(), UI_CONFIG.colors.text);
}

TEST_F(ClassifyPageTest, PreviewOrdersCategoriesAndLimitsLines) {
    for (int i = 0; i < 6; ++i) {
        write_file(QStringLiteral("d/p%1.jpg").arg(i));
    }
    for (int i = 0; i < 5; ++i) {
        write_file(QStringLiteral("d/t%1.txt").arg(i));
    }
    write_file("d/z.bin", QByteArray("\0\1\2", 3));  // no type by name or content: 其他
    write_file("d/song.mp3");
    write_file("d/x.ebook");
    write_file("d/deep/inner.mp3");
    EXPECT_TRUE(window().rules.edit_rule("电子书", {".ebook"}, "书"));
    scan(path("d"));
    ClassifyPage& p = page();
    EXPECT_EQ(p.files.size(), 14);
    EXPECT_EQ(p.progress_label->text(), "扫描完成，共找到 14 个文件");
    EXPECT_EQ(p.progress_bar->value(), p.progress_bar->maximum());
    EXPECT_EQ(p.result_info->text(), "共 14 个文件 | 总大小: 16.00 B");
    const QStringList order = preview_categories();
    ASSERT_EQ(order.size(), 5);
    EXPECT_EQ(order[0], "\U0001F5BC\uFE0F图片");
    EXPECT_EQ(order[1], "📄文档");
    // Equal counts keep the order in which each category was first met in the listing.
    QStringList singles;
    for (const FileItem& item : p.files) {
        const QString shown = ClassifyPage::_get_category_icon(item.category) + item.category;
        if (!singles.contains(shown) && item.category != "图片" && item.category != "文档") {
            singles.append(shown);
        }
    }
    EXPECT_EQ(order.mid(2), singles);
    EXPECT_TRUE(order.contains("📁其他"));
    EXPECT_TRUE(order.contains("📁电子书"));
    EXPECT_TRUE(order.contains("🎵音乐"));

    EXPECT_EQ(label_texts(box_of("图片"), "file_line").size(), 5);
    EXPECT_EQ(label_texts(box_of("图片"), "more_line"), QStringList({"    ... 还有 1 个文件"}));
    EXPECT_EQ(label_texts(box_of("图片"), "category_count"), QStringList({"6 个文件"}));
    EXPECT_EQ(label_texts(box_of("文档"), "file_line").size(), 5);
    EXPECT_TRUE(label_texts(box_of("文档"), "more_line").isEmpty());
    EXPECT_EQ(label_texts(box_of("音乐"), "file_line"), QStringList({"    • song.mp3"}));
    EXPECT_TRUE(p.classify_btn->isEnabled());

    scan(path("d"), true);
    EXPECT_EQ(p.files.size(), 15);
    EXPECT_EQ(label_texts(box_of("音乐"), "category_count"), QStringList({"2 个文件"}));
}

// An empty folder says so; a folder of folders scanned without them says how to reach its files.
TEST_F(ClassifyPageTest, EmptyFolderScan) {
    mkdir("folders/sub1");
    mkdir("folders/sub2");
    scan(path("folders"));
    EXPECT_EQ(label_texts(page().result_list, "empty_label"),
              QStringList({"此文件夹中没有文件，但有 2 个子文件夹：勾选「深度扫描」后再扫描"}));
    mkdir("empty");
    page().drop_label->setText("✓ 已选择: empty");
    scan(path("empty"));
    ClassifyPage& p = page();
    EXPECT_EQ(label_texts(p.result_list, "empty_label"), QStringList({"未找到需要分类的文件"}));
    EXPECT_TRUE(p.result_info->text().isEmpty());
    EXPECT_EQ(p.progress_label->text(), "扫描完成，共找到 0 个文件");
    EXPECT_EQ(p.progress_bar->value(), p.progress_bar->maximum());
    EXPECT_FALSE(p.classify_btn->isEnabled());
    EXPECT_TRUE(p.scan_btn->isEnabled());
    EXPECT_EQ(p.drop_label->text(), DEFAULT_DROP_TEXT) << "a scan resets the drop zone text";
}

TEST_F(ClassifyPageTest, ClearEmptiesResultsButKeepsFields) {
    write_file("d/a.txt");
    scan(path("d"));
    page().target_entry->setText(path("t"));
    click(page().clear_btn);
    ClassifyPage& p = page();
    EXPECT_TRUE(p.files.isEmpty());
    EXPECT_TRUE(preview_categories().isEmpty());
    EXPECT_TRUE(p.result_info->text().isEmpty());
    EXPECT_TRUE(p.progress_label->text().isEmpty());
    EXPECT_EQ(p.progress_bar->value(), 0);
    EXPECT_FALSE(p.classify_btn->isEnabled());
    EXPECT_EQ(p.source_entry->text(), path("d"));
    EXPECT_EQ(p.target_entry->text(), path("t"));
}

TEST_F(ClassifyPageTest, CopyIntoScanFolderThenCopyAgainChangesNothing) {
    write_file("d/a.jpg", "aaaa");
    write_file("d/b.txt", "bb");
    scan(path("d"));
    click(page().classify_btn);
    QDialog* dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->size(), QSize(560, 560)) << "room for eight lines at least";
    EXPECT_EQ(child<QLabel>("success_count", dialog)->text(), "2");
    EXPECT_EQ(text_colour_of(child<QLabel>("success_count", dialog)), UI_CONFIG.colors.success);
    EXPECT_EQ(text_colour_of(child<QLabel>("fail_count", dialog)), UI_CONFIG.colors.danger);
    EXPECT_EQ(text_colour_of(child<QLabel>("skipped_count", dialog)), UI_CONFIG.colors.warning);
    EXPECT_EQ(child<QLabel>("size_line", dialog)->text(), "处理文件总大小: 6.00 B");
    EXPECT_EQ(label_texts(dialog, "detail_line").size(), 2);
    EXPECT_EQ(page().progress_label->text(), "分类完成 #1！");
    EXPECT_FALSE(page().classify_btn->isEnabled()) << "the same records are never sorted twice";
    EXPECT_TRUE(page().scan_btn->isEnabled());
    EXPECT_EQ(preview_categories().size(), 2) << "the preview stays";
    EXPECT_EQ(read_file("d/图片/a.jpg"), "aaaa");
    EXPECT_TRUE(exists("d/a.jpg"));
    click(child<QPushButton>("close_btn", dialog));
    settle();

    write_file("d/b.txt", "bb, edited");
    click(page().scan_btn);  // a new scan, then the copy again
    click(page().classify_btn);
    dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>("success_count", dialog)->text(), "1");
    EXPECT_EQ(child<QLabel>("skipped_count", dialog)->text(), "1");
    EXPECT_FALSE(exists("d/图片/a_1.jpg")) << "its twin stands there already";
    EXPECT_EQ(read_file("d/文档/b_1.txt"), "bb, edited");
}

// After a move the records describe files that are gone: the sort button waits for a new scan.
TEST_F(ClassifyPageTest, MoveIntoSeparateTargetThenTheSortButtonWaitsForAScan) {
    for (int i = 0; i < 25; ++i) {
        write_file(QStringLiteral("d/f%1.mp3").arg(i, 2, 10, QLatin1Char('0')), "m");
    }
    click(child<QRadioButton>("move_radio"));
    page().target_entry->setText(path("target"));
    scan(path("d"));
    click(page().classify_btn);
    QDialog* dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>("success_count", dialog)->text(), "25");
    const QStringList lines = label_texts(dialog, "detail_line");
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), "✅ " + page().files.first().name + " → 音乐") << "where it went";
    EXPECT_EQ(QDir(path("target/音乐")).entryList(QDir::Files).size(), 25);
    EXPECT_TRUE(QDir(path("d")).entryList(QDir::Files).isEmpty());
    dialog->close();
    settle();
    EXPECT_FALSE(page().classify_btn->isEnabled());
    EXPECT_EQ(page().progress_label->text(), "分类完成 #1！");
    EXPECT_EQ(page().result_info->text(), "已整理：重新扫描以查看当前内容")
        << "the preview shows the folder as it was";
    EXPECT_EQ(page().scan_btn->text(), "🔍 重新扫描");
    scan(path("d"));
    EXPECT_EQ(page().scan_btn->text(), "🔍 扫描文件");
    EXPECT_FALSE(page().classify_btn->isEnabled()) << "nothing left to sort";
}

// A move, or a run that renames, asks first with what it will do; "取消" does nothing, and
// "不再询问" is kept for the runs after it (and in the settings). A copy that renames nothing
// does not ask.
TEST_F(ClassifyPageTest, MovesAndRenamesAreAskedAboutFirst) {
    page().confirm_runs = true;
    write_file("d/a.txt");
    write_file("d/b.txt");
    write_file("d/c.mp3");
    ASSERT_TRUE(window().rules.set_rename_template("文档", "{原名}_备份"));
    click(child<QRadioButton>("move_radio"));
    scan(path("d"));
    click(page().classify_btn);
    QDialog* ask = find_dialog("确认分类");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(child<QLabel>("confirm_label", ask)->text(),
              "将移动 3 个文件（其中 2 个将重命名）到 " + QDir::toNativeSeparators(path("d")) +
                  "，确定吗？");
    click(child<QPushButton>("cancel_btn", ask));
    settle();
    EXPECT_TRUE(exists("d/a.txt")) << "nothing moved";
    EXPECT_TRUE(page().classify_btn->isEnabled()) << "the run can still be started";

    click(page().classify_btn);
    ask = find_dialog("确认分类");
    ASSERT_NE(ask, nullptr);
    child<QCheckBox>("dont_ask_var", ask)->setChecked(true);
    click(child<QPushButton>("confirm_btn", ask));
    settle();
    QDialog* result = find_dialog("分类结果");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(child<QLabel>("success_count", result)->text(), "3");
    result->close();
    EXPECT_TRUE(exists("d/文档/a_备份.txt"));

    write_file("d/e.txt");
    scan(path("d"));
    click(page().classify_btn);
    EXPECT_EQ(find_dialog("确认分类"), nullptr) << "not asked again";
    ASSERT_NE(find_dialog("分类结果"), nullptr);
    save_settings(window());
    EXPECT_FALSE(
        QSettings(settings_path(), QSettings::IniFormat).value("sorting/confirm_runs").toBool());
}

TEST_F(ClassifyPageTest, ACopyThatRenamesNothingIsNotAsked) {
    page().confirm_runs = true;
    write_file("d/a.txt");
    scan(path("d"));
    click(page().classify_btn);
    EXPECT_EQ(find_dialog("确认分类"), nullptr);
    EXPECT_NE(find_dialog("分类结果"), nullptr);
}

// A preview belongs to the folder it was made of: another folder, by drop, chooser or typing,
// clears it and the sort button waits for the next scan.
TEST_F(ClassifyPageTest, AnotherFolderClearsThePreview) {
    wait_for_drop_target();
    write_file("a/x.txt");
    mkdir("b");
    const struct {
        const char* how;
        std::function<void()> change;
    } cases[] = {
        {"drop", [&] { printed_by([&] { drop({QUrl::fromLocalFile(path("b"))}); }); }},
        {"chooser",
         [&] {
             page().choose_folder = [&](QWidget*, const QString&, const QString&) {
                 return path("b");
             };
             click(child<QPushButton>("source_browse_btn"));
         }},
        {"typing", [&] { QTest::keyClick(page().source_entry, Qt::Key_Backspace); }},
    };
    for (const auto& c : cases) {
        scan(path("a"));
        ASSERT_TRUE(page().classify_btn->isEnabled()) << c.how;
        c.change();
        EXPECT_TRUE(page().files.isEmpty()) << c.how;
        EXPECT_TRUE(preview_categories().isEmpty()) << c.how;
        EXPECT_FALSE(page().classify_btn->isEnabled()) << c.how;
    }
    EXPECT_TRUE(exists("a/x.txt"));
    EXPECT_FALSE(exists("b/文档"));
}

// Paths pasted with quotes or blanks are taken as meant; a target that is no full path is
// refused before anything moves.
TEST_F(ClassifyPageTest, PastedPathsAndTargetsThatAreNoFullPath) {
    write_file("d/a.txt");
    const struct {
        QString source;
        QString target;
        const char* message;  // empty: the run goes into target's folder
        const char* lands;
    } cases[] = {
        {"  \"" + path("d") + "\"  ", "", "分类完成 #1！", "d/文档/a.txt"},
        {path("d"), " \"" + path("t1") + "\" ", "分类完成 #2！", "t1/文档/a.txt"},
        {path("d"), "relative/folder", "目标文件夹必须是完整路径", ""},
        {path("d"), "\"relative\"", "目标文件夹必须是完整路径", ""},
        {path("d"), path("trail_tgt."),
         "目标文件夹无效：Windows 不接受以点结尾的名称「trail_tgt.」", ""},
    };
    for (const auto& c : cases) {
        page().target_entry->setText(c.target);
        scan(c.source);
        ASSERT_EQ(page().files.size(), 1) << c.source.toStdString();
        click(page().classify_btn);
        if (QDialog* dialog = find_dialog("分类结果")) {
            dialog->close();
            settle();
        }
        EXPECT_EQ(page().progress_label->text(), c.message) << c.target.toStdString();
        if (*c.lands != '\0') {
            EXPECT_TRUE(exists(c.lands)) << c.lands;
            QFile::rename(path(c.lands), path("d/a.txt"));
        }
    }
    EXPECT_FALSE(QDir("relative").exists());
    EXPECT_FALSE(exists("trail_tgt."));
    EXPECT_TRUE(exists("d/a.txt"));
    // The system's folders are not even scanned.
#ifdef _WIN32
    const QString system = "C:\\Windows\\System32";
#else
    const QString system = "/usr/bin";
#endif
    scan(system);
    EXPECT_EQ(page().progress_label->text(), "不能整理系统文件夹：" + system);
    EXPECT_TRUE(page().files.isEmpty());
}

// The result window tells what went wrong and where files went: reasons after ❌ and ⏭️, new
// names after renames, a warning heading on failures, how many details are not shown.
TEST_F(ClassifyPageTest, ResultWindowTellsFailuresRenamesAndSkips) {
    write_file("d/song.mp3", "new");
    write_file("d/notes.txt");
    write_file("d/desktop.ini");
    write_file("t/音乐/song.mp3", "old");
    write_file("t/文档", "a plain file where the category folder should be");
    page().target_entry->setText(path("t"));
    scan(path("d"), true);
    EXPECT_EQ(page().progress_label->text(),
              "扫描完成，共找到 3 个文件（1 个隐藏、系统或未完成的文件将跳过）");
    QStringList categories = preview_categories();
    categories.sort();  // equal counts: the listing's order
    EXPECT_EQ(categories, QStringList({"🎵音乐", "📄文档"}))
        << "system files stay out of the preview";
    EXPECT_EQ(page().result_info->text(), "共 2 个文件 | 总大小: 4.00 B");
    QStringList opened;
    page().open_folder = [&](const QString& folder) { opened.append(folder); };
    click(page().classify_btn);
    QDialog* dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>("result_heading", dialog)->text(),
              "⚠️ 分类完成 #1，1 个文件失败");
    EXPECT_EQ(page().progress_label->text(), "⚠️ 分类完成 #1，1 个文件失败");
    const QStringList lines = label_texts(dialog, "detail_line");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], "✅ song.mp3 → 音乐/song_1.mp3") << lines.join('|').toStdString();
    EXPECT_EQ(lines[1], "⏭️ desktop.ini: 系统文件，已跳过")
        << "failures, skips, successes";
    const QStringList failed = lines.filter("❌ notes.txt: ");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("❌ notes.txt: "));
    EXPECT_GT(failed[0].size(), QString("❌ notes.txt: ").size()) << "the reason is told";
    EXPECT_EQ(dialog->findChild<QPushButton*>("show_all_results_btn"), nullptr);
    click(child<QPushButton>("open_target_btn", dialog));
    EXPECT_EQ(opened, QStringList({path("t")}));
    dialog->close();
    settle();

    for (int i = 0; i < 25; ++i) {
        write_file(QStringLiteral("d/f%1.mp3").arg(i));
    }
    scan(path("d"), true);
    click(page().classify_btn);
    dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(label_texts(dialog, "detail_line").size(), 20);
    EXPECT_EQ(child<QPushButton>("show_all_results_btn", dialog)->text(), "📋 查看全部结果");
}

#ifndef _WIN32
TEST_F(ClassifyPageTest, UnreadableFoldersAreToldNeverShownAsEmpty) {
    write_file("d/a.txt");
    write_file("d/closed/b.txt");
    const std::string closed = QFile::encodeName(path("d")).toStdString();
    fs_hooks::on_open_folder = [&](const std::string& folder) {
        return folder == closed || folder == "closed" ? EACCES : 0;
    };
    scan(path("d"), true);
    EXPECT_EQ(page().progress_label->text(), "无法读取文件夹: 没有权限");
    EXPECT_EQ(progress_colour(), UI_CONFIG.colors.danger);
    EXPECT_FALSE(page().classify_btn->isEnabled());

    fs_hooks::on_open_folder = [&](const std::string& folder) {
        return folder == "closed" ? EACCES : 0;
    };
    scan(path("d"), true);
    fs_hooks::reset();
    EXPECT_EQ(page().progress_label->text(),
              "扫描完成，共找到 1 个文件，1 个文件夹无法读取\n无法读取文件夹 closed：没有权限");
}
#endif

// Keyboard only: type a folder, Enter scans, the sort button is next, Esc closes what opens.
TEST_F(ClassifyPageTest, KeyboardOnlyFromFolderToResult) {
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    EXPECT_EQ(QApplication::focusWidget(), page().source_entry);
    write_file("d/a.txt");
    QTest::keyClicks(page().source_entry, path("d"));
    QTest::keyClick(page().source_entry, Qt::Key_Return);
    wait_for_work();
    EXPECT_EQ(page().files.size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), page().classify_btn);
    QTest::keyClick(page().classify_btn, Qt::Key_Space);
    wait_for_work();
    QDialog* dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
    EXPECT_EQ(find_dialog("分类结果"), nullptr);

    click(page().undo_btn);
    dialog = find_dialog("确认撤销");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->focusWidget(), child<QPushButton>("cancel_btn", dialog))
        << "a destructive confirmation opens on 取消";
    QTest::keyClick(dialog, Qt::Key_Return);
    settle();
    EXPECT_EQ(find_dialog("确认撤销"), nullptr);
    EXPECT_TRUE(exists("d/文档/a.txt")) << "Enter took the default: 取消";
    EXPECT_EQ(child<QPushButton>("source_browse_btn")->accessibleName(), "浏览扫描文件夹");
    EXPECT_EQ(child<QPushButton>("target_browse_btn")->accessibleName(), "浏览目标文件夹");
}

// A rule change shows in the preview without a new scan (where the extension alone decides: no
// type known by name or content, no condition rules).
TEST_F(ClassifyPageTest, PreviewFollowsTheRules) {
    const QByteArray unknown_bytes("\0\1\2\3", 4);
    write_file("d/a.psd9", unknown_bytes);
    write_file("d/b.psd9", unknown_bytes);
    const QString long_name = QString(80, QChar(u'长')) + ".txt";
    write_file("d/" + long_name);
    scan(path("d"));
    EXPECT_EQ(preview_categories(), QStringList({"📁其他", "📄文档"}));
    QLabel* long_line = nullptr;
    for (QLabel* line : page().result_list->findChildren<QLabel*>("file_line")) {
        if (line->toolTip().contains(".txt")) {
            long_line = line;
        }
    }
    ASSERT_NE(long_line, nullptr);
    EXPECT_TRUE(long_line->text().contains(QChar(u'…'))) << "long names are elided in the middle";
    EXPECT_EQ(long_line->toolTip(), path("d") + QDir::separator() + long_name + "\n→ " +
                                        QDir::toNativeSeparators("文档/" + long_name));
    click(window().sidebar_button("rules"));
    EXPECT_TRUE(window().rules.add_custom_rule(".psd9", "设计"));
    click(window().sidebar_button("classify"));
    const QStringList categories = preview_categories();
    ASSERT_EQ(categories.size(), 2);
    EXPECT_TRUE(categories[0].endsWith("设计")) << categories[0].toStdString();
    click(page().classify_btn);
    EXPECT_TRUE(exists("d/设计/a.psd9"));
}

TEST_F(ClassifyPageTest, ControlsStayLiveDuringAScan) {
    for (int i = 0; i < 40; ++i) {
        write_file(QStringLiteral("d/f%1.txt").arg(i));
    }
    bool clicked_during_scan = false;
    QObject::connect(page().clear_btn, &QPushButton::clicked, [&] {
        clicked_during_scan =
            !page().scan_btn->isEnabled() && page().scan_btn->text() == "扫描中...";
    });
    const Qt::HANDLE window_thread = QThread::currentThreadId();
    Qt::HANDLE work_thread = nullptr;
    WorkJob::on_report = [&](int current, int) {
        if (current != 10) {
            return;
        }
        work_thread = QThread::currentThreadId();
        QSemaphore handled;  // the scan waits here until the window has taken the click
        QMetaObject::invokeMethod(qApp, [&] {
            page().clear_btn->click();
            handled.release();
        });
        handled.acquire();
    };
    scan(path("d"));
    EXPECT_NE(work_thread, window_thread) << "the scan runs off the window's thread";
    EXPECT_TRUE(clicked_during_scan) << "the window takes clicks while the scan goes on";
    EXPECT_EQ(page().files.size(), 40) << "the scan's end fills the page as usual";
    EXPECT_EQ(page().progress_label->text(), "扫描完成，共找到 40 个文件");
}

// A large copy moves the bar as it goes, and "⏹ 停止" in the middle of it abandons the copy:
// nothing under any name, the source intact, the file not counted.
TEST_F(ClassifyPageTest, StopInsideALargeCopyLeavesNothing) {
    if (running_under_wine()) {
        GTEST_SKIP() << NO_COPY_PROGRESS_UNDER_WINE;
    }
    constexpr qint64 size = (70 << 20) + 7;
    write_file("d/电影.mkv", QByteArray(size, 'm'));
    write_file("t/kept.txt");
    page().target_entry->setText(path("t"));
    scan(path("d"));
    int bar_during_copy = -1;
    QString line_during_copy;
    WorkJob::on_report = [&](int, int) {
        if (bar_during_copy >= 0) {
            return;
        }
        QSemaphore stopped;  // the copy waits here until the window has taken the stop
        QMetaObject::invokeMethod(qApp, [&] {
            bar_during_copy = page().progress_bar->value();
            line_during_copy = page().progress_label->text();
            page().stop_btn->click();
            stopped.release();
        });
        stopped.acquire();
    };
    click(page().classify_btn);
    EXPECT_GT(bar_during_copy, 0) << "the bar moves inside the file";
    EXPECT_LT(bar_during_copy, page().progress_bar->maximum());
    EXPECT_EQ(line_during_copy, "正在处理: 1/1 电影.mkv");
    QDialog* dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>("result_heading", dialog)->text(), "⏹ 分类已停止");
    EXPECT_EQ(child<QLabel>("success_count", dialog)->text(), "0");
    EXPECT_TRUE(label_texts(dialog, "detail_line").isEmpty());
    EXPECT_EQ(QDir(path("t")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"kept.txt"}));
    EXPECT_EQ(QFileInfo(path("d/电影.mkv")).size(), size);
}

// The rules page stays usable while a scan runs, and the scan sees the change from the next file.
TEST_F(ClassifyPageTest, RulesPageUsedDuringAScan) {
    for (int i = 0; i < 60; ++i) {
        write_file(QStringLiteral("d/f%1.qqq").arg(i, 2, 10, QLatin1Char('0')));
    }
    int reports = 0;
    WorkJob::on_report = [&](int, int) {
        if (++reports != 2) {  // the 20th file
            return;
        }
        QSemaphore edited;
        QMetaObject::invokeMethod(qApp, [&] {
            // Plain clicks: the support's click would wait for the scan, which waits for this.
            window().sidebar_button("rules")->click();
            auto* rules = window().pages.at("rules");
            rules->findChild<QLineEdit*>("quick_ext_entry")->setText(".qqq");
            rules->findChild<QComboBox*>("category_combo")->setCurrentText("文档");
            rules->findChild<QPushButton*>("quick_add_btn")->click();
            for (QDialog* notice : open_dialogs()) {
                notice->close();
            }
            window().sidebar_button("classify")->click();
            edited.release();
        });
        edited.acquire();
    };
    scan(path("d"));
    const auto documents = std::count_if(page().files.begin(), page().files.end(),
                                         [](const FileItem& f) { return f.category == "文档"; });
    EXPECT_EQ(documents, 40) << "files after the change take the new rule";
}

// A scan whose folder was changed in the field meanwhile shows nothing of the old folder.
TEST_F(ClassifyPageTest, ScanOfAFolderChangedMeanwhileIsDropped) {
    for (int i = 0; i < 30; ++i) {
        write_file(QStringLiteral("a/f%1.txt").arg(i));
    }
    int reports = 0;
    WorkJob::on_report = [&](int, int) {
        if (++reports != 1) {
            return;
        }
        QSemaphore typed;
        QMetaObject::invokeMethod(qApp, [&] {
            QTest::keyClicks(page().source_entry, "x");  // an edit, as typing makes it
            typed.release();
        });
        typed.acquire();
    };
    scan(path("a"));
    EXPECT_TRUE(page().files.isEmpty());
    EXPECT_TRUE(preview_categories().isEmpty());
    EXPECT_TRUE(page().progress_label->text().isEmpty());
    EXPECT_FALSE(page().classify_btn->isEnabled());
}

// Names from the file system and the user are shown as they are, never as markup.
TEST_F(ClassifyPageTest, NamesAreShownLiterally) {
#ifdef _WIN32
    const QString bold = "b&gt;粗体.txt";  // Windows forbids "<" in names
#else
    const QString bold = "<b>粗体.txt";
#endif
    write_file("d/" + bold);
    write_file("d/a&lt;b.md");
    write_file("d/x.zz");
    EXPECT_TRUE(window().rules.add_custom_rule(".zz", "<i>x"));
    scan(path("d"));
    for (QLabel* label : page().findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    const QStringList lines = label_texts(page().result_list, "file_line");
    EXPECT_TRUE(lines.contains("    • " + bold));
    EXPECT_TRUE(lines.contains("    • a&lt;b.md"));
    EXPECT_TRUE(label_texts(page().result_list, "category_name").contains("📁<i>x"));
}

// Whatever a scan or a run throws, the page comes back with its buttons and shows the error.
TEST_F(ClassifyPageTest, ErrorInsideWorkGivesThePageBack) {
    write_file("d/a.txt");
    scan(path("d"));
    page().set_busy(true);
    page().start_work([](WorkJob&) -> QVariant { throw std::runtime_error("磁盘出错"); },
                      [](const QVariant&) {});
    wait_for_work();
    EXPECT_TRUE(page().scan_btn->isEnabled());
    EXPECT_EQ(page().scan_btn->text(), "🔍 扫描文件");
    EXPECT_TRUE(page().classify_btn->isEnabled());
    EXPECT_EQ(page().classify_btn->text(), "✅ 开始分类");
    EXPECT_TRUE(page().stop_btn->isHidden());
    EXPECT_EQ(page().progress_label->text(), "操作失败: 磁盘出错");
    EXPECT_EQ(progress_colour(), UI_CONFIG.colors.danger);
}

// The result window is placed by the window system, not centred over the main window.
// The result window opens centred over the main window, with "📋 查看全部结果" beside "关闭"
// where there are more lines than it lists.
TEST_F(ClassifyPageTest, ResultWindowOpensOverTheWindowWithAllResultsBesideClose) {
    for (int i = 0; i < 25; ++i) {
        write_file(QStringLiteral("d/f%1.txt").arg(i));
    }
    window().move(400, 300);
    window().show();
    scan(path("d"));
    click(page().classify_btn);
    QDialog* dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    const QPoint centred(window().x() + (window().width() - dialog->width()) / 2,
                         window().y() + (window().height() - dialog->height()) / 2);
    EXPECT_LE((dialog->pos() - centred).manhattanLength(), 1);
    auto* all = child<QPushButton>("show_all_results_btn", dialog);
    auto* close = child<QPushButton>("close_btn", dialog);
    ASSERT_TRUE(all && close);
    EXPECT_EQ(all->parentWidget(), close->parentWidget());
    EXPECT_EQ(all->geometry().center().y(), close->geometry().center().y()) << "one row";
}

// A drag of text, or of a link without a local path, leaves the zone dark.
TEST_F(ClassifyPageTest, DropZoneLightsUpOnlyForLocalPaths) {
    wait_for_drop_target();
    QMimeData text;
    text.setText("just text");
    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/a")});
    for (QMimeData* mime : {&text, &remote}) {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page().drop_frame, &enter);
        EXPECT_FALSE(enter.isAccepted());
        EXPECT_EQ(page().drop_frame->property("role").toString(), "drop");
    }
}

}  // namespace

namespace {

// "保留哪一个" shows beside the choice for duplicates while they are looked for; the copy in the
// folder picked stays, and the marks are made again for the choice.
TEST_F(ClassifyPageTest, WhichDuplicateStaysIsChosenBesideTheChoice) {
    write_file("d/下载/合同.pdf", "contract");
    write_file("d/原件/合同.pdf", "contract");
    QFile older(path("d/下载/合同.pdf"));
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                  QFileDevice::FileModificationTime));
    older.close();
    window().show();
    EXPECT_FALSE(page().keep_var->isVisible());
    const QPoint options_at = page().remove_empty_var->mapTo(&window(), QPoint(0, 0));
    page().duplicates_var->setCurrentIndex(1);
    settle();
    EXPECT_TRUE(page().keep_var->isVisible());
    EXPECT_EQ(page().remove_empty_var->mapTo(&window(), QPoint(0, 0)), options_at)
        << "the options row keeps its place";
    EXPECT_EQ(page().keep_var->currentText(), "保留：最早的");
    scan(path("d"), true);
    const auto duplicate = [&] {
        for (const FileItem& item : page().files) {
            if (!item.duplicate_of().isEmpty()) {
                return QDir(path("d")).relativeFilePath(item.path);
            }
        }
        return QString();
    };
    EXPECT_EQ(duplicate(), "原件/合同.pdf") << "the newer copy repeats the older";
    page().choose_folder = [&](QWidget*, const QString&, const QString&) { return path("d/原件"); };
    page().keep_var->setCurrentIndex(2);
    Q_EMIT page().keep_var->activated(2);
    wait_for_work();
    EXPECT_EQ(page().keep_var->currentText(), "保留：此文件夹中的 原件")
        << "the chosen folder seen";
    EXPECT_EQ(page().keep_var->itemData(2, Qt::ToolTipRole).toString(),
              QDir::toNativeSeparators(path("d/原件")));
    EXPECT_EQ(duplicate(), "下载/合同.pdf");
    page().choose_folder = [&](QWidget*, const QString&, const QString&) { return QString(); };
    page().keep_var->setCurrentIndex(1);
    Q_EMIT page().keep_var->activated(1);
    wait_for_work();
    EXPECT_EQ(page().keep.kind, KeepKind::sorted);
    page().duplicates_var->setCurrentIndex(0);
    EXPECT_FALSE(page().keep_var->isVisible());
}

TEST_F(ClassifyPageTest, DuplicatesAreFoundMarkedAndReported) {
    write_file("d/报告.pdf", "same report");
    write_file("d/报告 (1).pdf", "same report");
    write_file("d/other.txt", "other");
    QStringList choices;
    for (int i = 0; i < page().duplicates_var->count(); ++i) {
        choices.append(page().duplicates_var->itemText(i));
    }
    EXPECT_EQ(choices, QStringList({"照常整理", "跳过重复文件", "移到「重复文件」", "移到回收站"}));
    EXPECT_EQ(page().duplicates_var->currentText(), "照常整理");
    scan(path("d"));
    EXPECT_TRUE(page().duplicates_info->isHidden()) << "照常整理 does not look for them";
    EXPECT_TRUE(page().files[0].duplicate_of().isEmpty() &&
                page().files[1].duplicate_of().isEmpty());

    page().duplicates_var->setCurrentIndex(1);  // looked for among the preview's files
    wait_for_work();
    EXPECT_FALSE(page().duplicates_info->isHidden());
    EXPECT_EQ(page().duplicates_info->text(), "发现 1 个重复文件（共 11.00 B）");
    {
        // Readable: its text against its own ground at a contrast of at least 4.5 : 1.
        QLabel* notice = page().duplicates_info;
        notice->ensurePolished();
        const auto luminance = [](const QColor& colour) {
            const auto channel = [](double value) {
                return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
                   0.0722 * channel(colour.blueF());
        };
        const QImage drawn = notice->grab().toImage();
        const QColor ground = drawn.pixelColor(2, drawn.height() / 2);
        const QColor text(text_colour_of(notice));
        const double lighter = std::max(luminance(ground), luminance(text));
        const double darker = std::min(luminance(ground), luminance(text));
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 4.5)
            << ground.name().toStdString() << " / " << text.name().toStdString();
    }
    EXPECT_TRUE(
        label_texts(box_of("文档"), "file_line").contains("    • 报告 (1).pdf  （重复，将跳过）"));
    page().duplicates_var->setCurrentIndex(2);  // the marks follow without another search
    EXPECT_TRUE(
        label_texts(box_of("文档"), "file_line").contains("    • 报告 (1).pdf  → 重复文件"));
    page().duplicates_var->setCurrentIndex(0);
    EXPECT_TRUE(page().duplicates_info->isHidden());

    page().duplicates_var->setCurrentIndex(1);
    click(page().classify_btn);
    QDialog* dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLabel>("skipped_count", dialog)->text(), "1");
    EXPECT_TRUE(label_texts(dialog, "detail_line")
                    .contains("⏭️ 报告 (1).pdf: 与 报告.pdf 内容相同"))
        << label_texts(dialog, "detail_line").join('\n').toStdString();
    dialog->close();
    settle();

    page().duplicates_var->setCurrentIndex(2);
    click(page().scan_btn);  // the scan looks for them itself now
    // The first run copied two of them into 文档: each file now repeats one there.
    EXPECT_EQ(page().duplicates_info->text(), "发现 3 个重复文件（共 27.00 B）");
    click(page().classify_btn);
    dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(
        label_texts(dialog, "detail_line").contains("✅ 报告 (1).pdf → 重复文件/报告 (1).pdf"))
        << label_texts(dialog, "detail_line").join('\n').toStdString();
    EXPECT_TRUE(exists("d/重复文件/报告 (1).pdf") && exists("d/重复文件/报告.pdf"));
    EXPECT_FALSE(exists("d/文档/报告_1.pdf"));
}

TEST_F(ClassifyPageTest, DuplicatesGoIntoTheTrashAndTheResultSaysFromWhere) {
    SKIP_UNDER_WINE_WITHOUT_TRASH();
    const TestHome home(path("家"));
    write_file("d/报告.pdf", "same report");
    write_file("d/报告 (1).pdf", "same report");
    page().duplicates_var->setCurrentIndex(3);
    scan(path("d"));
    EXPECT_TRUE(label_texts(box_of("文档"), "file_line")
                    .contains("    • 报告 (1).pdf  （重复，将移到回收站）"));
    page().confirm_runs = true;  // a copy that takes duplicates away asks first
    click(page().classify_btn);
    QDialog* ask = find_dialog("确认分类");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(child<QLabel>("confirm_label", ask)->text(),
              "将复制 1 个文件到 " + QDir::toNativeSeparators(path("d")) +
                  "，另有 1 个重复文件将移到回收站，确定吗？");
    click(child<QPushButton>("confirm_btn", ask));
    settle();
    QDialog* dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    const QString line =
        "✅ 报告 (1).pdf：已从 " + QDir::toNativeSeparators(path("d")) + " 移到回收站";
    EXPECT_TRUE(label_texts(dialog, "detail_line").contains(line))
        << label_texts(dialog, "detail_line").join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(home.trash() + "/files/报告 (1).pdf"));
    EXPECT_TRUE(exists("d/报告.pdf")) << "a copy run leaves the kept file where it is";
}

TEST_F(ClassifyPageTest, SimilarPhotosAreFoundMarkedAndSetAside) {
    write_file("d/原图.jpg", camera_jpeg(scene(1)));
    write_file("d/聊天.jpg", jpeg_of(scene(1).scaled(600, 450), 60));
    write_file("d/别的.jpg", camera_jpeg(scene(2)));
    QStringList choices;
    for (int i = 0; i < page().similar_var->count(); ++i) {
        choices.append(page().similar_var->itemText(i));
    }
    EXPECT_EQ(choices, QStringList({"不查找", "跳过", "移到「相似照片」", "移到回收站"}));
    scan(path("d"));
    EXPECT_TRUE(page().duplicates_info->isHidden()) << "不查找 compares nothing";

    EXPECT_TRUE(page().similarity_var->isHidden());
    page().similar_var->setCurrentIndex(1);  // looked for among the preview's files
    wait_for_work();
    EXPECT_EQ(page().duplicates_info->text(), "1 张相似照片");
    EXPECT_FALSE(page().similarity_var->isHidden());
    EXPECT_EQ(page().similarity_var->currentText(), "相似程度：一般");
    page().similarity_var->setCurrentIndex(0);  // strict: looked for again
    wait_for_work();
    EXPECT_EQ(page().similarity, Similarity::strict);
    EXPECT_EQ(page().duplicates_info->text(), "1 张相似照片");
    EXPECT_TRUE(
        label_texts(box_of("图片"), "file_line").contains("    • 聊天.jpg  （相似，将跳过）"));
    page().similar_var->setCurrentIndex(2);  // the marks follow without another search
    EXPECT_TRUE(label_texts(box_of("图片"), "file_line").contains("    • 聊天.jpg  → 相似照片"));
    click(page().classify_btn);
    QDialog* dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(label_texts(dialog, "detail_line").contains("✅ 聊天.jpg → 相似照片/聊天.jpg"))
        << label_texts(dialog, "detail_line").join('\n').toStdString();
    EXPECT_TRUE(exists("d/相似照片/聊天.jpg"));
    EXPECT_TRUE(exists("d/图片/原图.jpg") && exists("d/图片/别的.jpg"));
}

TEST_F(ClassifyPageTest, SimilarPhotosIntoTheTrashAreAskedAboutAndCountedApart) {
    SKIP_UNDER_WINE_WITHOUT_TRASH();
    const TestHome home(path("家"));
    write_file("d/原图.jpg", camera_jpeg(scene(1)));
    write_file("d/聊天.jpg", jpeg_of(scene(1).scaled(600, 450), 60));
    page().similar_var->setCurrentIndex(3);
    scan(path("d"));
    EXPECT_TRUE(label_texts(box_of("图片"), "file_line")
                    .contains("    • 聊天.jpg  （相似，将移到回收站）"));
    page().confirm_runs = true;  // a copy that takes photos away asks first
    click(page().classify_btn);
    QDialog* ask = find_dialog("确认分类");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(child<QLabel>("confirm_label", ask)->text(),
              "将复制 1 个文件到 " + QDir::toNativeSeparators(path("d")) +
                  "，另有 1 个文件（相似照片）将移到回收站，确定吗？");
    click(child<QPushButton>("confirm_btn", ask));
    settle();
    EXPECT_TRUE(QFile::exists(home.trash() + "/files/聊天.jpg"));
    EXPECT_TRUE(exists("d/图片/原图.jpg"));
}

// Side by side: each set's photos with the kept one marked; a click keeps another, and the run
// keeps that one.
TEST_F(ClassifyPageTest, APhotoChosenSideBySideIsTheOneTheRunKeeps) {
    write_file("d/原图.jpg", camera_jpeg(scene(1)));
    write_file("d/聊天.jpg", jpeg_of(scene(1).scaled(600, 450), 60));
    write_file("d/别的.jpg", camera_jpeg(scene(2)));
    scan(path("d"));
    EXPECT_TRUE(page().similar_btn->isHidden()) << "no photo was compared";
    page().similar_var->setCurrentIndex(1);
    wait_for_work();
    ASSERT_FALSE(page().similar_btn->isHidden());
    // The plan opens the same sets.
    click(page().plan_btn);
    QDialog* plan = find_dialog("整理计划");
    ASSERT_NE(plan, nullptr);
    click(child<QPushButton>("plan_similar_btn", plan));
    QDialog* window = find_dialog("相似照片");
    ASSERT_NE(window, nullptr);
    const QList<QToolButton*> cards = window->findChildren<QToolButton*>("similar_card");
    ASSERT_EQ(cards.size(), 2);
    EXPECT_TRUE(cards[0]->property("path").toString().endsWith("原图.jpg"));
    EXPECT_TRUE(cards[0]->isChecked());
    EXPECT_TRUE(cards[0]->text().startsWith("✅ 保留\n原图.jpg\n1200×900 · "))
        << cards[0]->text().toStdString();
    EXPECT_FALSE(cards[1]->icon().isNull()) << "a thumbnail";
    EXPECT_TRUE(cards[1]->text().startsWith("差异 ")) << cards[1]->text().toStdString();
    click(cards[1]);
    EXPECT_TRUE(cards[1]->isChecked() && !cards[0]->isChecked());
    EXPECT_TRUE(cards[1]->text().startsWith("✅ 保留\n聊天.jpg"));
    EXPECT_TRUE(
        label_texts(box_of("图片"), "file_line").contains("    • 原图.jpg  （相似，将跳过）"));
    window->close();
    settle();
    click(page().classify_btn);
    QDialog* dialog = find_dialog("分类结果");
    ASSERT_NE(dialog, nullptr);
    const QStringList lines = label_texts(dialog, "detail_line");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("⏭️ 原图.jpg: 与 聊天.jpg 相似（差异 ");
    })) << lines.join('\n').toStdString();
    EXPECT_TRUE(exists("d/图片/聊天.jpg") && !exists("d/图片/原图.jpg"));
}

// After a move the records describe files that are gone: a choice made then looks for nothing
// and gives the sort button back to nobody.
TEST_F(ClassifyPageTest, AChoiceAfterARunLooksForNothing) {
    write_file("d/a.txt", "same");
    write_file("d/b.txt", "same");
    click(child<QRadioButton>("move_radio"));
    scan(path("d"));
    click(page().classify_btn);
    ASSERT_NE(find_dialog("分类结果"), nullptr);
    find_dialog("分类结果")->close();
    settle();
    page().duplicates_var->setCurrentIndex(1);
    settle();
    EXPECT_FALSE(page().is_busy());
    EXPECT_FALSE(page().classify_btn->isEnabled());
}

}  // namespace
