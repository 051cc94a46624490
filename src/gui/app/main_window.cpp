#include "gui/app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/platform/app_info.h"
#include "core/platform/console.h"
#include "core/scan/file_type.h"
#include "core/watch/watch_file.h"
#include "gui/app/help.h"
#include "gui/app/pages.h"
#include "gui/app/screen_fit.h"
#include "gui/app/settings.h"
#include "gui/app/sidebar.h"
#include "gui/app/status_bar.h"
#include "gui/app/tray.h"
#include "gui/history/history_page.h"
#include "gui/rules/rules_page.h"
#include "gui/sort/classify_page.h"
#include "gui/watch/watch_page.h"
#include "gui/watch/watch_service.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/ui_config.h"

namespace {

// Reads every size the icon file holds; a file that gives no image is an error.
QIcon read_icon(const QString& path, QString* error) {
    QImageReader reader(path);
    QIcon icon;
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        const QImage image = reader.read();
        if (image.isNull()) {
            break;
        }
        icon.addPixmap(QPixmap::fromImage(image));
        if (!reader.jumpToNextImage()) {
            break;
        }
    }
    if (icon.isNull()) {
        *error = reader.errorString();
    }
    return icon;
}

}  // namespace

bool drag_and_drop_available() {
    return true;
}

std::unique_ptr<MainWindow> create_main_window() {
    return std::make_unique<MainWindow>(drag_and_drop_available());
}

MainWindow::MainWindow(bool has_dnd) : has_dnd(has_dnd) {
    // The type database's table of suffixes is loaded here, on the window's thread, before any
    // worker recognises a type (the scans, the watched folders).
    load_type_table();
    _setup_window();
    _create_menu();
    _create_widgets();
    restore_settings(*this);
}

MainWindow::~MainWindow() {
    save_settings(*this);
    // The pages' work uses the rules and the history, members that go before the pages do.
    for (const auto& [name, page] : pages) {
        page->end_work();
    }
    // So does the watch's worker, whose timers would otherwise look at a folder with rules gone.
    watch_service->end_work();
}

Page* MainWindow::busy_page() const {
    for (const auto& [name, page] : pages) {
        if (page->is_busy()) {
            return page;
        }
    }
    return nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (busy_page() != nullptr) {
        event->ignore();
        if (!closing_after_work) {
            _ask_before_closing();
        }
        return;
    }
    if (!quitting && watch_page()->watching()) {
        event->ignore();
        if (Tray::available()) {
            hide();
            tray->window_hidden();
        } else {
            _ask_before_ending_watching();
        }
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::_ask_before_ending_watching() {
    QDialog* confirm = show_confirmation(
        this,
        {QStringLiteral("确认退出"), QStringLiteral("关闭后将停止自动整理，确定要退出吗？"),
         QStringLiteral("退出"), QStringLiteral("最小化")},
        [this](QDialog* window) {
            window->close();
            quit_program();
        });
    confirm->setObjectName(QStringLiteral("confirm_exit_dialog"));
    connect(confirm->findChild<QPushButton*>(QStringLiteral("cancel_btn")), &QPushButton::clicked,
            this, &QWidget::showMinimized);
}

HistoryPage* MainWindow::history_page() const {
    return page<HistoryPage>();
}

WatchPage* MainWindow::watch_page() const {
    return page<WatchPage>();
}

ClassifyPage* MainWindow::classify_page() const {
    return page<ClassifyPage>();
}

void MainWindow::bring_to_front() {
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
    tray->refresh();
}

void MainWindow::quit_program() {
    quitting = true;
    if (busy_page() != nullptr) {
        bring_to_front();
        close();  // asks whether to stop the work first
        return;
    }
    close();
    QApplication::quit();
}

bool MainWindow::start_minimized() {
    if (watch_page()->list.folders.empty()) {
        return false;
    }
    if (Tray::available()) {
        tray->refresh();  // the window stays hidden; the tray opens it
    } else {
        showMinimized();
    }
    return true;
}

void MainWindow::_ask_before_closing() {
    for (QDialog* open : findChildren<QDialog*>(QStringLiteral("confirm_exit_dialog"))) {
        if (open->isVisible()) {
            return;  // asked already
        }
    }
    QDialog* confirm = show_confirmation(
        this,
        {QStringLiteral("确认退出"), QStringLiteral("正在处理文件，确定要停止并退出吗？"),
         QStringLiteral("停止并退出"), QStringLiteral("继续")},
        [this](QDialog* window) {
            window->close();
            closing_after_work = true;
            quitting = true;  // the answer was to quit, watched folders or not
            stop_pages_then([this] { close(); });
        });
    confirm->setObjectName(QStringLiteral("confirm_exit_dialog"));
}

void MainWindow::stop_work_and_quit() {
    // A signal or the session's end ends the program: neither the tray nor the question about
    // watched folders may hold it.
    quitting = true;
    if (!closing_after_work) {
        closing_after_work = true;
        stop_pages_then([] { QApplication::quit(); });
    }
}

// Each busy page is asked to stop; then follows once none is busy any more (at once when none
// is).
void MainWindow::stop_pages_then(const std::function<void()>& then) {
    Page* busy = busy_page();
    if (busy == nullptr) {
        then();
        return;
    }
    connect(
        busy, &Page::work_ended, this, [this, then] { stop_pages_then(then); },
        Qt::SingleShotConnection);
    for (const auto& [name, page] : pages) {
        if (page->is_busy()) {
            page->stop_work();
        }
    }
}

void MainWindow::_setup_window() {
    setWindowTitle(UI_CONFIG.window.title);
    const QString icon_path = app_icon_path();
    if (QFileInfo::exists(icon_path)) {
        QString error;
        const QIcon icon = read_icon(icon_path, &error);
        if (icon.isNull()) {
            print_line(QStringLiteral("加载图标失败: %1").arg(error));
        } else {
            setWindowIcon(icon);
        }
    }
    _center_window();
}

// Centred on the screen at its nominal size, as far as the available area (without taskbar and
// panels) holds it with its frame; smaller, and moved inside, where it does not.
void MainWindow::_center_window() {
    const QRect screen = whole_screen(this);
    const QSize nominal(UI_CONFIG.window.width, UI_CONFIG.window.height);
    const QPoint centred(
        screen.x() + floor_div(screen.width(), 2) - floor_div(nominal.width(), 2),
        screen.y() + floor_div(screen.height(), 2) - floor_div(nominal.height(), 2));
    const QPoint frame_offset(FRAME_ALLOWANCE.left(), FRAME_ALLOWANCE.top());
    const QRect area = available_area(this);
    const QRect fitted = fit_into(area, centred + frame_offset, nominal);
    const QSize room = area.marginsRemoved(FRAME_ALLOWANCE).size();
    setMinimumSize(QSize(UI_CONFIG.window.min_width, UI_CONFIG.window.min_height).boundedTo(room));
    resize(fitted.size());
    move(fitted.topLeft() - frame_offset);
}

void MainWindow::_create_menu() {
    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("help_menu"));
    QAction* guide = help->addAction(QStringLiteral("使用帮助"));
    guide->setObjectName(QStringLiteral("guide_action"));
    guide->setShortcut(QKeySequence::HelpContents);
    connect(guide, &QAction::triggered, this, [this] { show_guide(this); });
    QAction* usage = help->addAction(QStringLiteral("命令行用法"));
    usage->setObjectName(QStringLiteral("command_line_action"));
    connect(usage, &QAction::triggered, this,
            [this] { show_guide(this, GUIDE_COMMAND_LINE_PAGE); });
    help->addSeparator();
    QAction* about = help->addAction(QStringLiteral("关于我们"));
    about->setObjectName(QStringLiteral("about_action"));
    connect(about, &QAction::triggered, this, &MainWindow::_show_about_dialog);
}

void MainWindow::_create_widgets() {
    main_container = new QFrame(this);
    main_container->setObjectName(QStringLiteral("main_container"));
    main_container->setProperty("role", QStringLiteral("page"));
    setCentralWidget(main_container);
    auto* column = new QVBoxLayout(main_container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* upper = new QHBoxLayout();
    upper->setSpacing(0);
    column->addLayout(upper, 1);
    sidebar = new Sidebar(main_container, [this](const QString& name) { _on_navigate(name); });
    upper->addWidget(sidebar);
    content_frame = new QFrame(main_container);
    content_frame->setObjectName(QStringLiteral("content_frame"));
    content_frame->setProperty("role", QStringLiteral("page"));
    upper->addWidget(content_frame, 1);
    auto* page_layout = new QVBoxLayout(content_frame);
    page_layout->setContentsMargins(0, 0, 0, 0);

    watch_service = new WatchService(rules, this);
    const PageServices services{rules, history, *watch_service, watch_file_path()};
    for (const PageInfo& page : page_table()) {
        pages[page.key] = page.make(content_frame, services);
    }
    // What one page does that another shows.
    connect(history_page(), &HistoryPage::runs_changed, classify_page(),
            &ClassifyPage::show_undoable);
    connect(watch_service, &WatchService::rules_reloaded, page<RulesPage>(),
            &RulesPage::_load_rules);
    tray = new Tray(this, watch_page());
    connect(watch_page(), &WatchPage::batch_sorted, this,
            [this](int placed, const std::optional<RunSummary>& undoable) {
                classify_page()->show_undoable(undoable);
                tray->batch_sorted(placed);
            });
    for (const auto& [name, page] : pages) {
        page->hide();
        page_layout->addWidget(page);
    }

    status_bar = new StatusBar(main_container);
    column->addWidget(status_bar);
    _show_page(page_table().front().key);
}

void MainWindow::_show_page(const QString& page_name) {
    for (const auto& [name, page] : pages) {
        page->hide();
    }
    const auto found = pages.find(page_name);
    if (found == pages.end()) {
        return;
    }
    found->second->show();
    status_bar->set_status(QStringLiteral("当前页面: %1").arg(_get_page_title(page_name)));
}

QPushButton* MainWindow::sidebar_button(const QString& page_name) const {
    return sidebar->buttons.at(page_name);
}

void MainWindow::_on_navigate(const QString& page_name) {
    _show_page(page_name);
}

QString MainWindow::_get_page_title(const QString& page_name) {
    for (const PageInfo& page : page_table()) {
        if (page.key == page_name) {
            return page.title;
        }
    }
    return page_name;
}

void MainWindow::_show_about_dialog() {
    QDialog* dialog = make_child_window(
        this, {QStringLiteral("关于我们"), 420, 350, /*fixed_size=*/true, /*centred=*/true});
    dialog->setObjectName(QStringLiteral("about_dialog"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(35, 25, 35, 25);
    layout->setSpacing(0);
    const auto add = [layout](QWidget* widget, int space_after) {
        layout->addWidget(widget, 0, Qt::AlignHCenter);
        layout->addSpacing(space_after);
    };
    add(make_label(QStringLiteral("📁 %1").arg(APP_INFO.name), 22, true, QStringLiteral("primary")),
        10);
    add(make_label(QStringLiteral("版本: %1").arg(APP_INFO.version), 14), 15);
    auto* separator = new QFrame();
    separator->setProperty("role", QStringLiteral("separator"));
    separator->setFixedHeight(2);
    layout->addWidget(separator);
    layout->addSpacing(15);

    auto* maker = new QFrame();
    maker->setProperty("role", QStringLiteral("panel"));
    auto* maker_layout = new QVBoxLayout(maker);
    maker_layout->setContentsMargins(20, 15, 20, 15);
    maker_layout->setSpacing(0);
    maker_layout->addWidget(make_label(QStringLiteral("💻 Brackwen"), 16, true), 0,
                            Qt::AlignHCenter);
    maker_layout->addSpacing(10);
    maker_layout->addWidget(make_label(QStringLiteral("官网: ") + APP_INFO.website, 13, false,
                                       QStringLiteral("primary")),
                            0, Qt::AlignHCenter);
    maker_layout->addSpacing(5);
    layout->addWidget(maker);
    layout->addSpacing(15);

    add(make_label(APP_INFO.notice, 12, false, QStringLiteral("text_light")), 15);
    layout->addStretch(1);
    auto* close = make_button(QStringLiteral("关闭"), 13, QString(), 100, 38);
    close->setObjectName(QStringLiteral("close_btn"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    close->setDefault(true);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    dialog->show();
}
