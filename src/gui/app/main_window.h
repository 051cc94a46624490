#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

#include <nlohmann/ordered_map.hpp>

#include "core/history/history.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules_file.h"
#include "gui/app/page.h"

class QFrame;
class QPushButton;
class ClassifyPage;
class HistoryPage;
class Sidebar;
class StatusBar;
class Tray;
class WatchPage;
class WatchService;

// The main window: owns the rules and the history the pages share, the pages (page_table), the
// sidebar and the status bar. With has_dnd false it is the plain variant, whose sorting page offers
// clicks only.
class MainWindow : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(bool has_dnd READ drops_supported CONSTANT)
  public:
    explicit MainWindow(bool has_dnd);
    ~MainWindow() override;

    void _show_page(const QString& page_name);
    void _on_navigate(const QString& page_name);
    static QString _get_page_title(const QString& page_name);
    bool drops_supported() const { return has_dnd; }
    QPushButton* sidebar_button(const QString& page_name) const;
    void _show_about_dialog();

    // Made before the pages and gone after them: the pages' work ends first (~MainWindow).
    RuleStore rules{default_rules_file()};
    History history{History::default_folder()};
    const bool has_dnd;
    QFrame* main_container = nullptr;
    Sidebar* sidebar = nullptr;
    QFrame* content_frame = nullptr;
    nlohmann::ordered_map<QString, Page*> pages;
    StatusBar* status_bar = nullptr;

    // Ends the program without asking, as a logout or a termination signal wants it: the work in
    // progress stops as the stop button stops it, then the window closes.
    void stop_work_and_quit();

    WatchService* watch_service = nullptr;  // sorts the watched folders in the background
    Tray* tray = nullptr;
    WatchPage* watch_page() const;
    HistoryPage* history_page() const;
    ClassifyPage* classify_page() const;

    // The window's one page of a type.
    template <typename T>
    T* page() const {
        for (const auto& [name, each] : pages) {
            if (auto* found = qobject_cast<T*>(each)) {
                return found;
            }
        }
        return nullptr;
    }
    // The first page whose work closing would cut short, if any.
    Page* busy_page() const;

    // Shows the window in front, from the tray or from a second start of the program.
    void bring_to_front();
    // "退出" of the tray: ends the program as closing the window would without watched folders
    // (work in progress asks first).
    void quit_program();
    // At a start with --minimized: into the tray, or minimized where there is none. False when
    // no folder is watched: there is nothing to do in the background, and the program ends.
    bool start_minimized();

  protected:
    // While work goes on, closing asks first ("确认退出"); "停止并退出" stops the work and closes
    // once it has ended, so that no work goes on without a window to show it. While folders are
    // watched, closing hides the window in the tray (or, with no tray, asks whether to quit).
    void closeEvent(QCloseEvent* event) override;

  private:
    void _ask_before_closing();
    void stop_pages_then(const std::function<void()>& then);
    void _ask_before_ending_watching();
    bool closing_after_work = false;
    bool quitting = false;  // closing ends the program even while folders are watched

    void _setup_window();
    void _center_window();
    void _create_menu();
    void _create_widgets();
};

// Whether drops can reach the window on this platform; decided before any window is built.
bool drag_and_drop_available();

std::unique_ptr<MainWindow> create_main_window();
