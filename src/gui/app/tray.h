#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class MainWindow;
class QAction;
class QSystemTrayIcon;
class WatchPage;

// The program's icon in the system tray while folders are sorted in the background: it opens
// the window, pauses or resumes every folder, and quits.
class Tray : public QObject {
    Q_OBJECT
  public:
    Tray(MainWindow* window, WatchPage* page);

    // Whether the desktop has a tray; tests decide it.
    static bool available();
    static void set_available_for_tests(std::optional<bool> available);

    // The window went to the tray: the first time, say so.
    void window_hidden();
    // A batch was sorted: tell it while the window is hidden, at most once a minute.
    void batch_sorted(int placed);
    // Shown while the watch list holds a folder, paused or not; its tooltip and pause entry as
    // things are.
    void refresh();

    // Shows a tray message; replaceable so that tests can read them.
    std::function<void(const QString& text)> show_message;

    QSystemTrayIcon* icon = nullptr;
    QAction* open_action = nullptr;
    QAction* pause_action = nullptr;
    QAction* quit_action = nullptr;

  private:
    MainWindow* window;
    WatchPage* page;
    bool told_hidden = false;
    qint64 last_batch_message = -1;
};
