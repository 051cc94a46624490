#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QTest>

#include <functional>
#include <memory>

#include "gui/app/main_window.h"
#include "support/temp_dir.h"

// The screen the widget tests open their windows on: a common desktop, 1920 x 1080 with a
// 40-pixel taskbar. Tests of other screens set their own and the fixture puts this one back.
inline const QRect TEST_DESKTOP(0, 0, 1920, 1040);

// A temporary working folder plus a main window built as the program builds it.
class GuiTest : public TempDirTest {
  protected:
    GuiTest();  // the settings in the temporary folder: never the user's
    ~GuiTest() override;

    MainWindow& window();  // built on first use, so a test can prepare user_rules.json first

    template <typename T>
    T* child(const QString& name, QWidget* parent = nullptr) {
        QWidget* root = parent ? parent : &window();
        T* found = root->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << "no widget named " << name.toStdString();
        return found;
    }

    std::unique_ptr<MainWindow> main_window;
};

// The open dialog with this title, or nullptr.
QDialog* find_dialog(const QString& title);
QList<QDialog*> open_dialogs();

// Lets pending events, queued calls and deferred deletions run.
void settle();

// Fires the single-shot timer of this name below owner at once (as if its time had come), where it
// has not fired yet, and lets what it starts run; fails the test when there is no such timer.
void fire_timer(QObject* owner, const QString& name);

// Runs fn from the event loop once the current handler waits (for dialogs that block their opener).
void later(std::function<void()> fn, int delay_ms = 0);

// Clicks a button as the user would, then waits until the work it started (a scan, run or undo
// on a worker thread) has ended and the window shows its outcome.
void click(QAbstractButton* button);
void wait_for_work();

// Texts of the labels with this object name below parent, in layout order.
QStringList label_texts(QWidget* parent, const QString& name);

// Runs fn and returns what it printed on standard output.
std::string printed_by(const std::function<void()>& fn);
