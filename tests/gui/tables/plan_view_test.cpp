// "整理计划" and the table of a run's whole result: every file, the names the run then gives,
// files left out, the filters.
#include <QAbstractItemModel>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>

#include "gui/sort/classify_page.h"
#include "gui/tables/file_table_model.h"
#include "gui/tables/result_dialog.h"
#include "gui/widgets/ui_config.h"
#include "support/gui_test.h"
#include "support/media_files.h"

namespace {

class PlanViewTest : public GuiTest {
  protected:
    ClassifyPage& page() { return *window().page<ClassifyPage>(); }

    void scan(const QString& folder, const QString& target) {
        page().source_entry->setText(folder);
        page().target_entry->setText(target);
        click(page().scan_btn);
    }

    QAbstractItemModel* table_of(QDialog* dialog) {
        auto* view = child<QTableView>("file_table", dialog);
        return view == nullptr ? nullptr : view->model();
    }

    // The rows the table shows: the text of a column by the first column's.
    static QHash<QString, QString> column(QAbstractItemModel* model, int index) {
        QHash<QString, QString> texts;
        for (int row = 0; row < model->rowCount(); ++row) {
            texts.insert(model->index(row, 0).data().toString(),
                         model->index(row, index).data().toString());
        }
        return texts;
    }

    // Opens the plan, unticks one file's row and confirms.
    void leave_out_in_plan(const QString& name) {
        click(page().plan_btn);
        QDialog* plan = find_dialog("整理计划");
        ASSERT_NE(plan, nullptr);
        QAbstractItemModel* model = table_of(plan);
        model->setData(model->index(row_of(model, name), 0), Qt::Unchecked, Qt::CheckStateRole);
        click(child<QPushButton>("ok_btn", plan));
        settle();
    }

    static int row_of(QAbstractItemModel* model, const QString& name) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == name) {
                return row;
            }
        }
        return -1;
    }
};

// "依据" says which rule decided, "日期" the date the folders were made from and its source.
TEST_F(PlanViewTest, PlanSaysWhyAndByWhichDate) {
    write_file("d/IMG_1.JPG", jpeg_with_date("2019:07:14 10:20:30"));
    write_file("d/微信图片_20200101123456.jpg", "chat picture");
    QFile copied(write_file("d/notes.jpg", "no exif"));
    ASSERT_TRUE(copied.open(QIODevice::ReadWrite));
    ASSERT_TRUE(copied.setFileTime(QDateTime(QDate(2024, 12, 20), QTime(9, 0)),
                                   QFileDevice::FileModificationTime));
    copied.close();
    write_file("d/photo_5", QByteArray("\xFF\xD8\xFF\xE0", 4));
    write_file("d/发票 3.pdf", "invoice");
    write_file("d/发票 3 (1).pdf", "invoice");
    write_file("d/a.txt", "text");
    ConditionRule invoices{"发票", "发票"};
    invoices.name_contains = {"发票"};
    ASSERT_TRUE(window().rules.set_condition_rules({invoices}));
    ASSERT_TRUE(window().rules.set_date_folders("图片", DateFolders::year_month));
    page().duplicates_var->setCurrentIndex(1);
    scan(path("d"), QString());
    click(page().plan_btn);
    QDialog* plan = find_dialog("整理计划");
    ASSERT_NE(plan, nullptr);
    QAbstractItemModel* model = table_of(plan);
    EXPECT_EQ(model->headerData(FileTableModel::reason_column, Qt::Horizontal).toString(), "依据");
    EXPECT_EQ(model->headerData(FileTableModel::date_column, Qt::Horizontal).toString(), "日期");
    const QHash<QString, QString> reasons = column(model, FileTableModel::reason_column);
    const QHash<QString, QString> dates = column(model, FileTableModel::date_column);
    EXPECT_EQ(reasons.value("IMG_1.JPG"), "图片");
    EXPECT_EQ(dates.value("IMG_1.JPG"), "2019-07-14（拍摄时间）");
    EXPECT_EQ(dates.value("微信图片_20200101123456.jpg"), "2020-01-01（文件名）");
    EXPECT_EQ(dates.value("notes.jpg"), "2024-12-20（修改时间）");
    EXPECT_EQ(reasons.value("photo_5"), "按内容识别：图片");
    EXPECT_EQ(reasons.value("发票 3.pdf"), "条件规则：发票");
    EXPECT_TRUE(dates.value("发票 3.pdf").isEmpty()) << "its folder takes no date";
    EXPECT_EQ(reasons.value("a.txt"), "文档");
    EXPECT_EQ(reasons.value("发票 3 (1).pdf"), "重复文件（与 发票 3.pdf 内容相同）");
    plan->close();
}

// The plan names each file's destination with the name the run then gives it (a taken name
// made another), unticked files stay out of the preview's counts and of the run, and the filter
// narrows the rows that "全不选" acts on.
TEST_F(PlanViewTest, PlanShowsTheRunsNamesAndLeavesOutUntickedFiles) {
    write_file("d/a.txt", "new a");
    write_file("d/b.txt", "b");
    write_file("d/c.jpg", "c");
    write_file("d/desktop.ini", "system");
    write_file("t/文档/a.txt", "already there");
    click(child<QRadioButton>("move_radio"));
    scan(path("d"), path("t"));
    click(page().plan_btn);
    QDialog* plan = find_dialog("整理计划");
    ASSERT_NE(plan, nullptr);
    QAbstractItemModel* model = table_of(plan);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), 4) << "every file the scan found";
    const QHash<QString, QString> destinations = column(model, FileTableModel::destination_column);
    // Below the target: the folders and the final name.
    EXPECT_EQ(destinations.value("b.txt"), QDir::toNativeSeparators("文档/b.txt"));
    EXPECT_EQ(destinations.value("c.jpg"), QDir::toNativeSeparators("图片/c.jpg"));
    const QString clash = destinations.value("a.txt");
    EXPECT_NE(clash, QDir::toNativeSeparators("文档/a.txt")) << "the name is taken";
    const QRect available = plan->screen()->availableGeometry();
    EXPECT_EQ(plan->size(), (available.size() * 0.8).boundedTo(available.size()))
        << "at first 80 % of the screen's available area";
    EXPECT_EQ(column(model, FileTableModel::state_column).value("c.jpg"), "将整理");
    EXPECT_EQ(column(model, FileTableModel::state_column).value("desktop.ini"),
              "跳过：系统文件，已跳过");
    // The states in the colours of the page's messages: green to sort, amber skipped.
    const auto state_colour = [&](const char* name) {
        return model->index(row_of(model, name), FileTableModel::state_column)
            .data(Qt::ForegroundRole)
            .value<QColor>()
            .name()
            .toUpper();
    };
    EXPECT_EQ(state_colour("c.jpg"), UI_CONFIG.colors.success);
    EXPECT_EQ(state_colour("desktop.ini"), UI_CONFIG.colors.deleted_text);
    EXPECT_TRUE(child<QTableView>("file_table", plan)->alternatingRowColors());

    auto* filter = child<QLineEdit>("filter_entry", plan);
    filter->setText(".TXT");
    EXPECT_EQ(model->rowCount(), 2) << "the name's part, in any case";
    click(child<QPushButton>("select_none_btn", plan));
    EXPECT_EQ(child<QLabel>("count_label", plan)->text(), "共 2 个 · 将整理 0 · 已排除 2")
        << "the rows shown, counted as they are unticked";
    EXPECT_EQ(column(model, FileTableModel::state_column).value("b.txt"), "已排除");
    EXPECT_EQ(state_colour("b.txt"), UI_CONFIG.colors.text_light);
    filter->clear();
    EXPECT_EQ(child<QLabel>("count_label", plan)->text(), "共 4 个 · 将整理 1 · 已排除 2");
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->index(row_of(model, "c.jpg"), 0).data(Qt::CheckStateRole), Qt::Checked)
        << "only the rows shown were unticked";
    click(child<QPushButton>("select_all_btn", plan));
    model->setData(model->index(row_of(model, "c.jpg"), 0), Qt::Unchecked, Qt::CheckStateRole);
    plan->resize(640, 480);
    click(child<QPushButton>("ok_btn", plan));
    settle();
    EXPECT_EQ(find_dialog("整理计划"), nullptr);
    EXPECT_TRUE(page().result_info->text().startsWith("共 2 个文件"))
        << page().result_info->text().toStdString();
    EXPECT_TRUE(page().result_info->text().endsWith("（已排除 1 个）"));

    click(page().classify_btn);
    ASSERT_NE(find_dialog("分类结果"), nullptr);
    EXPECT_EQ(child<QLabel>("left_out_count", find_dialog("分类结果"))->text(), "1");
    EXPECT_EQ(read_file("d/c.jpg"), "c") << "left out of the run";
    EXPECT_FALSE(exists("t/图片/c.jpg"));
    EXPECT_EQ(read_file("t/文档/b.txt"), "b");
    EXPECT_EQ(read_file("t/" + QDir::fromNativeSeparators(clash)), "new a")
        << "the name the plan showed";
    EXPECT_EQ(read_file("t/文档/a.txt"), "already there");

    // After the run its records are not sorted again, whatever the plan leaves out.
    find_dialog("分类结果")->close();
    settle();
    click(page().plan_btn);
    plan = find_dialog("整理计划");
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->size(), QSize(640, 480)) << "the size it was closed at";
    click(child<QPushButton>("ok_btn", plan));
    settle();
    EXPECT_FALSE(page().classify_btn->isEnabled());
}

// Cancelling the plan leaves every file in the run; a new scan forgets what was left out.
TEST_F(PlanViewTest, CancelKeepsEveryFileAndANewScanForgetsTheChoice) {
    write_file("d/a.txt");
    write_file("d/b.txt");
    scan(path("d"), path("d"));
    click(page().plan_btn);
    QDialog* plan = find_dialog("整理计划");
    ASSERT_NE(plan, nullptr);
    click(child<QPushButton>("select_none_btn", plan));
    click(child<QPushButton>("cancel_btn", plan));
    settle();
    EXPECT_TRUE(page().left_out.isEmpty());
    EXPECT_TRUE(page().result_info->text().startsWith("共 2 个文件"));

    click(page().plan_btn);
    plan = find_dialog("整理计划");
    ASSERT_NE(plan, nullptr);
    click(child<QPushButton>("select_none_btn", plan));
    click(child<QPushButton>("ok_btn", plan));
    settle();
    EXPECT_EQ(page().left_out.size(), 2);
    EXPECT_FALSE(page().classify_btn->isEnabled()) << "nothing left to sort";
    click(page().clear_btn);
    click(page().scan_btn);
    EXPECT_TRUE(page().left_out.isEmpty()) << "cleared results forget what was left out";
    EXPECT_TRUE(page().classify_btn->isEnabled());
}

// What the plan left out stays out when the same folder is scanned again (a rule change rescans
// the page), known by identity so that a renamed file too; another folder forgets it.
TEST_F(PlanViewTest, WhatThePlanLeftOutStaysOutAcrossRescans) {
    write_file("d/a.txt", "a");
    write_file("d/b.txt", "b");
    scan(path("d"), path("d"));
    leave_out_in_plan("b.txt");
    ASSERT_TRUE(QFile::rename(path("d/b.txt"), path("d/b2.txt")));
    EXPECT_TRUE(window().rules.add_custom_rule(".zzz", "新"));
    click(page().scan_btn);
    ASSERT_EQ(page().left_out.size(), 1);
    EXPECT_TRUE(page().left_out.begin()->endsWith("b2.txt")) << "known by identity, renamed";
    EXPECT_TRUE(page().result_info->text().endsWith("（已排除 1 个）"))
        << page().result_info->text().toStdString();
    click(page().classify_btn);
    ASSERT_NE(find_dialog("分类结果"), nullptr);
    EXPECT_EQ(read_file("d/b2.txt"), "b") << "still left out of the run";
    EXPECT_EQ(read_file("d/文档/a.txt"), "a");
    find_dialog("分类结果")->close();
    settle();
    write_file("e/c.txt");
    scan(path("e"), path("e"));
    EXPECT_TRUE(page().left_out.isEmpty()) << "another folder forgets the choice";
}

// "📋 查看全部结果" opens every detail of the run, failures and skipped files first, and the
// filter by outcome narrows them.
TEST_F(PlanViewTest, WholeResultOpensWithSkippedFirstAndFiltersByOutcome) {
    for (int i = 0; i < 24; ++i) {
        write_file(QStringLiteral("d/f%1.mp3").arg(i));
    }
    write_file("d/desktop.ini", "system");
    write_file("t/音乐/f3.mp3", "taken");
    scan(path("d"), path("t"));
    leave_out_in_plan("f7.mp3");
    click(page().classify_btn);
    QDialog* result = find_dialog("分类结果");
    ASSERT_NE(result, nullptr);
    click(child<QPushButton>("show_all_results_btn", result));
    QDialog* all = find_dialog("分类结果 - 全部");
    ASSERT_NE(all, nullptr);
    QAbstractItemModel* model = table_of(all);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), 25);
    EXPECT_EQ(column(model, 3).value("f7.mp3"), "已排除") << "left out in the plan, and listed";
    EXPECT_EQ(model->index(0, 0).data().toString(), "desktop.ini");
    EXPECT_EQ(model->index(0, 3).data().toString(), "跳过");
    EXPECT_EQ(model->index(0, FileTableModel::destination_column).data().toString(),
              "系统文件，已跳过");
    const QHash<QString, QString> destinations = column(model, FileTableModel::destination_column);
    EXPECT_EQ(destinations.value("f1.mp3"), QDir::toNativeSeparators(path("t/音乐/f1.mp3")));
    EXPECT_NE(destinations.value("f3.mp3"), QDir::toNativeSeparators(path("t/音乐/f3.mp3")));
    EXPECT_TRUE(destinations.value("f3.mp3").startsWith(QDir::toNativeSeparators(path("t/音乐/"))));

    auto* outcome = child<QComboBox>("group_filter", all);
    const QStringList choices = {outcome->itemText(0), outcome->itemText(1), outcome->itemText(2),
                                 outcome->itemText(3)};
    EXPECT_EQ(choices, QStringList({"全部", "失败", "跳过", "成功"}));
    outcome->setCurrentIndex(3);
    EXPECT_EQ(model->rowCount(), 23);
    outcome->setCurrentIndex(1);
    EXPECT_EQ(model->rowCount(), 0);
    outcome->setCurrentIndex(2);
    EXPECT_EQ(model->rowCount(), 2) << "the system file and the one left out";
}

}  // namespace

namespace {

// Nothing cut where the end matters: the plan keeps the end of its paths and shows any cell whole
// on hover; on a laptop's width why and when a file goes come right after its name; a result
// line keeps the end of its destination (the new name) and shows the whole line on hover.
TEST_F(PlanViewTest, PathsKeepTheirEndAndCellsShowWholeOnHover) {
    const QString name =
        QStringLiteral("季度报告_2024年第三季度_财务部最终修订版本（请勿外传）.docx");
    write_file("d/" + name);
    scan(path("d"), path("t"));
    click(page().plan_btn);
    QDialog* plan = find_dialog("整理计划");
    ASSERT_NE(plan, nullptr);
    auto* view = child<QTableView>("file_table", plan);
    EXPECT_EQ(view->textElideMode(), Qt::ElideLeft);
    const QModelIndex destination = view->model()->index(0, FileTableModel::destination_column);
    EXPECT_EQ(destination.data(Qt::ToolTipRole).toString(),
              QDir::toNativeSeparators("文档/" + name));
    EXPECT_EQ(view->model()->index(0, FileTableModel::reason_column).data(Qt::ToolTipRole),
              view->model()->index(0, FileTableModel::reason_column).data());
    ASSERT_LT(plan->width(), 1240) << "a screen narrower than the plan's columns";
    EXPECT_EQ(view->horizontalHeader()->visualIndex(FileTableModel::reason_column), 1);
    EXPECT_EQ(view->horizontalHeader()->visualIndex(FileTableModel::date_column), 2);
    plan->close();

    ClassificationResult result{1, 0, 0, 0, {}};
    const QString renamed = QStringLiteral("20230823_170817.JPG");
    result.details.append(
        {QStringLiteral("IMG_0001.JPG"),
         outcome_text(Outcome::success),
         {},
         renamed,
         path("d/IMG_0001.JPG"),
         QStringLiteral("图片/DCIM/100CANON/一个很长很长很长很长很长很长的相册")});
    QDialog* shown = show_result_window(&window(), {QStringLiteral("分类结果"), {}, true}, result);
    const QStringList lines = label_texts(shown, "detail_line");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(renamed)) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("…")));
    EXPECT_TRUE(
        child<QLabel>("detail_line", shown)
            ->toolTip()
            .startsWith("✅ IMG_0001.JPG → 图片/DCIM/100CANON/一个很长很长很长很长很长很长的相册/" +
                        renamed));
}

}  // namespace
