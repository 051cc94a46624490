/*
 * Links a tray icon and its menu to the main window and the watch page. Clicks go straight to the
 * window or the page, and the page's list_changed signal leads back to refresh, which derives
 * texts and visibility from the page each time instead of keeping a copy. The window_hidden and
 * batch_sorted calls add messages, limited by a flag and a time stamp.
 */
#include "gui/app/tray.h"

#include <QDateTime>
#include <QMenu>
#include <QSystemTrayIcon>

#include "gui/app/main_window.h"
#include "gui/watch/watch_page.h"

namespace {

constexpr qint64 BATCH_MESSAGE_GAP_MS = 60 * 1000;

// Holds the answer set by tests; while it is empty, available() goes by what the system says.
std::optional<bool>& available_for_tests() {
    static std::optional<bool> available;
    return available;
}

}  // namespace

bool Tray::available() {
    return available_for_tests().value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void Tray::set_available_for_tests(std::optional<bool> available) {
    available_for_tests() = available;
}

Tray::Tray(MainWindow* window, WatchPage* page) : QObject(window), window(window), page(page) {
    icon = new QSystemTrayIcon(window->windowIcon(), this);
    auto* menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("tray_menu"));
    open_action = menu->addAction(QStringLiteral("打开主窗口"));
    // Left without text here: refresh() at the end of the constructor gives it the wording that
    // fits.
    pause_action = menu->addAction(QString());
    menu->addSeparator();
    quit_action = menu->addAction(QStringLiteral("退出"));
    icon->setContextMenu(menu);
    show_message = [this](const QString& text) {
        icon->showMessage(QStringLiteral("电脑Ordvale"), text, QSystemTrayIcon::Information);
    };
    connect(open_action, &QAction::triggered, window, &MainWindow::bring_to_front);
    connect(icon, &QSystemTrayIcon::activated, this,
            [window](QSystemTrayIcon::ActivationReason why) {
                // A right click arrives as another reason and is left to the context menu.
                if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
                    window->bring_to_front();
                }
            });
    connect(pause_action, &QAction::triggered, this,
            [page] { page->set_all_paused(!page->all_paused()); });
    connect(quit_action, &QAction::triggered, window, &MainWindow::quit_program);
    connect(page, &WatchPage::list_changed, this, &Tray::refresh);
    refresh();
}

void Tray::refresh() {
    pause_action->setText(page->all_paused() ? QStringLiteral("继续自动整理")
                                             : QStringLiteral("暂停自动整理"));
    pause_action->setEnabled(!page->list.folders.empty());
    icon->setToolTip(page->all_paused() ? QStringLiteral("电脑Ordvale - 自动整理已暂停")
                                        : QStringLiteral("电脑Ordvale - 自动整理中"));
    // Only while a folder is listed (paused ones too): otherwise nothing runs in the background.
    icon->setVisible(available() && !page->list.folders.empty());
}

void Tray::window_hidden() {
    refresh();
    // The flag lives as long as this object, so the hint comes once per start of the program.
    if (!told_hidden) {
        told_hidden = true;
        show_message(QStringLiteral("电脑Ordvale 仍在后台自动整理，可从托盘图标打开或退出"));
    }
}

void Tray::batch_sorted(int placed) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The gap counts from the last message shown, not from the last batch: with batches at 0, 40
    // and 70 seconds, the one at 40 is silent and the one at 70 is told. A value of -1 means no
    // message yet.
    if (placed <= 0 || window->isVisible() ||
        (last_batch_message >= 0 && now - last_batch_message < BATCH_MESSAGE_GAP_MS)) {
        return;
    }
    last_batch_message = now;
    show_message(QStringLiteral("已自动整理 %1 个文件").arg(placed));
}
