#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <sstream>

#include "core/platform/app_info.h"
#include "gui/app/application.h"
#include "gui/app/pages.h"
#include "gui/app/screen_fit.h"
#include "gui/app/sidebar.h"
#include "gui/app/status_bar.h"
#include "gui/sort/classify_page.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"
#include "support/gui_test.h"

namespace {

using ShellTest = GuiTest;

TEST_F(ShellTest, StartsOnTheSortingPage) {
    MainWindow& w = window();
    EXPECT_EQ(w.windowTitle(), "Ordvale");
    EXPECT_EQ(w.size(), QSize(1200, 800));
    EXPECT_EQ(w.minimumSize(), QSize(1000, 750));
    EXPECT_EQ(w.pos(), QPoint(960 - 600, 520 - 400)) << "centred on the screen";
    EXPECT_TRUE(w.has_dnd);
    EXPECT_TRUE(w.property("has_dnd").toBool());
    QLabel* status = w.status_bar->status_label;
    EXPECT_EQ(status->text(), "\u2139\uFE0F 当前页面: 分类整理");
    EXPECT_EQ(text_colour_of(status), UI_CONFIG.colors.text_light);
    EXPECT_TRUE(w.pages.at("classify")->isVisible());
    EXPECT_FALSE(w.pages.at("rules")->isVisible());
    EXPECT_EQ(w.sidebar->current_page, "classify");
    EXPECT_NE(w.findChild<QLabel*>("logo"), nullptr);
    EXPECT_EQ(child<QLabel>("version_label")->text(), "电脑Ordvale v1.0.0 | 🔒 本地运行，数据安全");
    EXPECT_EQ(child<QLabel>("app_name_label")->text(), "电脑Ordvale");
}

// On laptop screens the window and every dialog lie inside the area the taskbar leaves, and the
// page's action row stays in reach.
TEST_F(ShellTest, WindowAndDialogsFitSmallScreens) {
    for (const QRect area : {QRect(0, 0, 1366, 728), QRect(0, 0, 1280, 680)}) {
        set_available_area_for_tests(area);
        main_window.reset();
        MainWindow& w = window();
        const auto inside = [&](QWidget* window, const char* what) {
            const QRect framed = window->frameGeometry();
            EXPECT_TRUE(area.contains(framed))
                << what << " at " << area.width() << "x" << area.height() << ": " << framed.x()
                << "," << framed.y() << " " << framed.width() << "x" << framed.height();
        };
        inside(&w, "main window");
        EXPECT_LE(w.minimumHeight(), w.height());
        auto* page = w.page<ClassifyPage>();
        const QRect button =
            QRect(page->classify_btn->mapTo(&w, QPoint(0, 0)), page->classify_btn->size());
        EXPECT_TRUE(w.rect().contains(button)) << "the sort button is in the window";
        EXPECT_FALSE(page->classify_btn->visibleRegion().isEmpty()) << "and not covered";

        w._show_about_dialog();
        settle();
        for (QDialog* dialog : open_dialogs()) {
            inside(dialog, dialog->windowTitle().toUtf8().constData());
            dialog->close();
        }
        settle();
        w.move(area.right() - 100, area.bottom() - 100);  // the user dragged it almost away
        QDialog* confirm =
            show_confirmation(&w, {"确认删除", "确定？", "确定删除"}, [](QDialog*) {});
        inside(confirm, "confirmation over a window near the corner");
        confirm->close();
        settle();
    }
}

// A laptop's screen at 150 % (1366×768 gives about 911×512): the page buttons keep apart, the
// sorting page's options keep their words whole (its title gives way) and its folder fields go
// side by side; the full size shows everything as it was.
TEST_F(ShellTest, AScaledLaptopScreenKeepsWordsWholeAndButtonsApart) {
    set_available_area_for_tests(QRect(0, 0, 911, 472));
    main_window.reset();
    MainWindow& w = window();
    w.resize(911, 472);
    settle();
    auto* page = w.page<ClassifyPage>();
    std::vector<QRect> buttons;
    for (const auto& [name, button] : w.sidebar->buttons) {
        buttons.push_back(QRect(button->mapTo(&w, QPoint(0, 0)), button->size()));
    }
    for (size_t i = 0; i + 1 < buttons.size(); ++i) {
        for (size_t j = i + 1; j < buttons.size(); ++j) {
            EXPECT_FALSE(buttons[i].intersects(buttons[j])) << "page buttons overlap";
        }
    }
    auto* move = page->findChild<QRadioButton*>("move_radio");
    EXPECT_GE(move->width(), move->sizeHint().width()) << "「移动文件」 whole";
    EXPECT_GE(page->remove_empty_var->width(), page->remove_empty_var->sizeHint().width());
    EXPECT_TRUE(page->findChild<QLabel*>("page_title")->isHidden());
    EXPECT_EQ(page->source_entry->mapTo(page, QPoint(0, 0)).y(),
              page->target_entry->mapTo(page, QPoint(0, 0)).y())
        << "folder fields side by side";

    set_available_area_for_tests(TEST_DESKTOP);
    w.resize(1200, 800);
    settle();
    EXPECT_FALSE(page->findChild<QLabel*>("page_title")->isHidden());
    EXPECT_LT(page->source_entry->mapTo(page, QPoint(0, 0)).y(),
              page->target_entry->mapTo(page, QPoint(0, 0)).y());
    EXPECT_FALSE(w.findChild<QWidget*>("tips_area")->isHidden());
}

// At 150 % on a laptop's screen the sorting page's preview shows at least three files' lines
// whole, with the duplicates found and the last scan's words shown; at 1366×768 and 1920×1080
// it shows more.
TEST_F(ShellTest, TheScaledLaptopScreenPreviewShowsThreeLines) {
    for (int i = 0; i < 6; ++i) {
        write_file(QString("d/报告%1.docx").arg(i), QByteArray::number(i));
    }
    write_file("d/报告0 (1).docx", "0");
    // Lines whole within every widget that holds them, up to the window: none cut by a box that
    // got less room than its list asks for.
    const auto whole_lines = [](QWidget* list) {
        int whole = 0;
        for (QWidget* line : list->findChildren<QLabel*>("file_line")) {
            const QRect at(line->mapTo(line->window(), QPoint(0, 0)), line->size());
            bool shown = line->isVisible();
            for (QWidget* holder = line->parentWidget(); shown && holder != nullptr;
                 holder = holder->parentWidget()) {
                const QRect room(holder->mapTo(holder->window(), QPoint(0, 0)), holder->size());
                shown = room.contains(at);
            }
            whole += shown ? 1 : 0;
        }
        return whole;
    };
    // A new window on a screen of this area, the folder scanned looking for duplicates.
    const auto scanned_on = [&](const QRect& area) {
        set_available_area_for_tests(area);
        main_window.reset();
        window().resize(area.size());
        window().show();
        auto* page = window().page<ClassifyPage>();
        page->duplicates_var->setCurrentIndex(static_cast<int>(DuplicateChoice::skip));
        page->source_entry->setText(path("d"));
        click(page->scan_btn);
        settle();
        return page;
    };
    const struct {
        QRect area;
        int lines;
    } screens[] = {{QRect(0, 0, 911, 472), 3}, {QRect(0, 0, 1366, 728), 5}, {TEST_DESKTOP, 5}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.area.width());
        ClassifyPage* page = scanned_on(screen.area);
        ASSERT_FALSE(page->duplicates_info->text().isEmpty());
        EXPECT_TRUE(page->duplicates_info->isVisible());
        EXPECT_GE(whole_lines(page->result_list), screen.lines);
        EXPECT_FALSE(page->progress_label->text().isEmpty());
        EXPECT_TRUE(page->progress_label->isVisible());
    }
    // A low window made high: the duplicates' words go back above the list.
    ClassifyPage* page = scanned_on(QRect(0, 0, 911, 472));
    EXPECT_NE(page->duplicates_info->parentWidget(), page->result_list->parentWidget());
    set_available_area_for_tests(TEST_DESKTOP);
    window().resize(1366, 728);
    settle();
    EXPECT_EQ(page->duplicates_info->parentWidget(), page->result_list->parentWidget());
    EXPECT_TRUE(page->duplicates_info->isVisible());
    EXPECT_TRUE(page->progress_bar->isVisible());
    set_available_area_for_tests(TEST_DESKTOP);
}

// The rules page on a laptop's screen shows four categories whole; at 150 % it scrolls as a whole
// rather than cutting its inputs.
TEST_F(ShellTest, TheRulesPageShowsFourCategoriesOnALaptopScreen) {
    const auto whole_rows = [](QWidget* list) {
        auto* viewport = qobject_cast<QScrollArea*>(list)->viewport();
        int whole = 0;
        for (QWidget* row : list->findChildren<QWidget*>("rule_row")) {
            const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
            whole += viewport->rect().contains(at) ? 1 : 0;
        }
        return whole;
    };
    set_available_area_for_tests(QRect(0, 0, 1366, 728));
    main_window.reset();
    window().sidebar_button("rules")->click();
    settle();
    EXPECT_GE(whole_rows(window().findChild<QWidget*>("rules_list")), 4);

    set_available_area_for_tests(QRect(0, 0, 911, 472));
    main_window.reset();
    window().resize(911, 472);
    window().sidebar_button("rules")->click();
    settle();
    auto* entry = window().findChild<QLineEdit*>("quick_ext_entry");
    EXPECT_GE(entry->height(), entry->sizeHint().height()) << "inputs whole";
    EXPECT_GE(window().findChild<QWidget*>("rules_list")->height(), 120) << "room for two rows";
}

TEST_F(ShellTest, NavigationSwitchesPagesAndHighlight) {
    MainWindow& w = window();
    QPushButton* classify = w.sidebar->buttons.at("classify");
    QPushButton* rules = w.sidebar->buttons.at("rules");
    const QWidget* classify_page = w.pages.at("classify");
    click(rules);
    EXPECT_TRUE(w.pages.at("rules")->isVisible());
    EXPECT_FALSE(classify_page->isVisible());
    EXPECT_EQ(w.status_bar->status_label->text(), "\u2139\uFE0F 当前页面: 自定义规则");
    EXPECT_EQ(rules->property("nav").toString(), "active");
    EXPECT_EQ(classify->property("nav").toString(), "idle");
    EXPECT_EQ(text_colour_of(rules), UI_CONFIG.colors.white);
    EXPECT_EQ(text_colour_of(classify), UI_CONFIG.colors.text);

    // Pressing the highlighted button again changes nothing, the status line included.
    w.status_bar->set_status("别的", "warning");
    click(rules);
    EXPECT_EQ(w.status_bar->status_label->text(), "\u26A0\uFE0F 别的");
    EXPECT_EQ(w.sidebar->current_page, "rules");

    click(classify);
    EXPECT_TRUE(classify_page->isVisible());
    EXPECT_EQ(w.pages.at("classify"), classify_page) << "pages are never rebuilt";
    EXPECT_EQ(w.status_bar->status_label->text(), "\u2139\uFE0F 当前页面: 分类整理");
}

// Every page of the table has its sidebar button and its page, in the table's order, and each
// button leads to its own page under its own title.
TEST_F(ShellTest, EveryPageOfTheTableIsBuiltAndReached) {
    MainWindow& w = window();
    ASSERT_EQ(w.pages.size(), page_table().size());
    ASSERT_EQ(w.sidebar->buttons.size(), page_table().size());
    for (const PageInfo& page : page_table()) {
        QPushButton* button = w.sidebar->buttons.at(page.key);
        EXPECT_EQ(button->text(), page.nav_text);
        click(button);
        EXPECT_TRUE(w.pages.at(page.key)->isVisible()) << page.key.toStdString();
        EXPECT_EQ(w.status_bar->status_label->text(), "\u2139\uFE0F 当前页面: " + page.title);
    }
}

TEST_F(ShellTest, UnknownPageLeavesAreaEmptyAndStatusUnchanged) {
    MainWindow& w = window();
    w._show_page("nowhere");
    EXPECT_FALSE(w.pages.at("classify")->isVisible());
    EXPECT_FALSE(w.pages.at("rules")->isVisible());
    EXPECT_EQ(w.status_bar->status_label->text(), "\u2139\uFE0F 当前页面: 分类整理");
    EXPECT_EQ(MainWindow::_get_page_title("nowhere"), "nowhere");
}

TEST_F(ShellTest, StatusTypesSetIconAndColour) {
    StatusBar* bar = window().status_bar;
    const struct {
        const char* type;
        const char* text;
        QString colour;
    } cases[] = {
        {"info", "\u2139\uFE0F 文本", UI_CONFIG.colors.text_light},
        {"success", "✅ 文本", UI_CONFIG.colors.success},
        {"warning", "\u26A0\uFE0F 文本", UI_CONFIG.colors.warning},
        {"error", "❌ 文本", UI_CONFIG.colors.danger},
        {"odd", " 文本", UI_CONFIG.colors.text_light},
    };
    for (const auto& c : cases) {
        bar->set_status("文本", c.type);
        EXPECT_EQ(bar->status_label->text(), QString::fromUtf8(c.text)) << c.type;
        EXPECT_EQ(text_colour_of(bar->status_label), c.colour) << c.type;
    }
    bar->set_status("默认");
    EXPECT_EQ(bar->status_label->text(), "\u2139\uFE0F 默认");
}

TEST_F(ShellTest, AboutDialogIsCentredOverTheWindowAsItStandsNow) {
    MainWindow& w = window();
    w.move(-137, 45);
    w.resize(1311, 777);
    settle();
    QAction* about = w.findChild<QAction*>("about_action");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "关于我们");
    EXPECT_EQ(w.findChild<QMenu*>("help_menu")->title(), "帮助");
    about->trigger();
    QDialog* dialog = find_dialog("关于我们");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->size(), QSize(420, 350));
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    // The offscreen platform shifts every window by its frame alike, so compare offsets.
    EXPECT_EQ(dialog->pos() - w.pos(), QPoint(floor_div(1311 - 420, 2), floor_div(777 - 350, 2)));
    EXPECT_EQ(w.size(), QSize(1311, 777));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->parentWidget(), &w);
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains("📁 电脑Ordvale"));
    EXPECT_TRUE(texts.contains("版本: 1.0.0"));
    EXPECT_TRUE(texts.contains("💻 Brackwen"));
    EXPECT_TRUE(texts.contains("官网: " + APP_INFO.website));
    EXPECT_TRUE(texts.contains(APP_INFO.notice));
    QPointer<QDialog> guard(dialog);
    click(child<QPushButton>("close_btn", dialog));
    settle();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ShellTest, ShortNoticeClosesItselfOrByItsButton) {
    MainWindow& w = window();
    const NoticeSpec notice{{"提示", 350, 150, false, true}, "✅ 好", 16, 100, 40, 14};
    QPointer<QDialog> waiting = show_short_notice(&w, notice);
    QPointer<QDialog> pressed = show_short_notice(&w, notice);
    EXPECT_EQ(waiting->findChild<QLabel*>("notice_label")->text(), "✅ 好");
    click(pressed->findChild<QPushButton*>("ok_btn"));
    settle();
    EXPECT_TRUE(pressed.isNull());
    const auto* lifetime = waiting->findChild<QTimer*>("notice_timer");
    ASSERT_NE(lifetime, nullptr);
    EXPECT_TRUE(lifetime->isSingleShot());
    EXPECT_EQ(lifetime->interval(), NOTICE_LIFETIME_MS);
    EXPECT_GT(lifetime->remainingTime(), NOTICE_LIFETIME_MS - 300) << "closes too early";
    fire_timer(waiting, "notice_timer");
    EXPECT_TRUE(waiting.isNull());
}

TEST(FloorDivision, RoundsTowardsMinusInfinity) {
    EXPECT_EQ(floor_div(7, 2), 3);
    EXPECT_EQ(floor_div(-7, 2), -4);
    EXPECT_EQ(floor_div(-8, 2), -4);
    EXPECT_EQ(floor_div(1366, 2) - floor_div(1200, 2), 83);
    EXPECT_EQ(floor_div(768, 2) - floor_div(800, 2), -16);
}

TEST(FailedStart, ReportsTraceAndWaitsForEnter) {
    std::istringstream enter("\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = run_guarded([] { throw std::runtime_error("窗口创建失败"); }, enter);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "程序启动失败: 窗口创建失败\n按回车键退出...");
    EXPECT_NE(err.find("std::runtime_error"), std::string::npos) << err;
    EXPECT_NE(err.find("窗口创建失败"), std::string::npos);
    EXPECT_TRUE(enter.eof() || enter.peek() == EOF) << "Enter was read";
}

TEST(FailedStart, NormalRunPrintsNothing) {
    std::istringstream enter;
    bool ran = false;
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(run_guarded([&] { ran = true; }, enter), 0); }), "");
    EXPECT_TRUE(ran);
}

TEST(EventHandlers, ExceptionIsReportedAndTheLoopGoesOn) {
    QObject context;
    testing::internal::CaptureStderr();
    QTimer::singleShot(0, &context, [] { throw std::logic_error("处理器出错"); });
    bool later_ran = false;
    QTimer::singleShot(0, &context, [&] { later_ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later_ran; }, 10000));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(later_ran);
    EXPECT_NE(err.find("std::logic_error: 处理器出错"), std::string::npos) << err;
}

}  // namespace

namespace {

// The tick of a ticked check box is an image of the program's own: it must be built in.
TEST_F(ShellTest, CheckBoxTickIsBuiltIn) {
    EXPECT_FALSE(QImage(QStringLiteral(":/theme/check.png")).isNull());
}

}  // namespace
