#include "gui_test.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "core/watch/watch_file.h"
#include "gui/app/screen_fit.h"
#include "gui/app/settings.h"
#include "gui/work/work_job.h"

GuiTest::GuiTest() {
    set_settings_path(path("settings.ini"));
    // Runs start without their question, which the tests of that question turn on again.
    QSettings(settings_path(), QSettings::IniFormat)
        .setValue(QStringLiteral("sorting/confirm_runs"), false);
}

GuiTest::~GuiTest() {
    WorkJob::on_report = nullptr;
    set_available_area_for_tests(TEST_DESKTOP);
    for (QDialog* dialog : open_dialogs()) {
        dialog->close();
    }
    settle();
    main_window.reset();
    settle();
}

MainWindow& GuiTest::window() {
    if (!main_window) {
        set_watch_file_path(path("watch.json"));  // never the user's watch list
        main_window = create_main_window();
        main_window->show();
        settle();
    }
    return *main_window;
}

QList<QDialog*> open_dialogs() {
    QList<QDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible()) {
            dialogs.append(dialog);
        }
    }
    return dialogs;
}

QDialog* find_dialog(const QString& title) {
    for (QDialog* dialog : open_dialogs()) {
        if (dialog->windowTitle() == title) {
            return dialog;
        }
    }
    return nullptr;
}

void fire_timer(QObject* owner, const QString& name) {
    auto* timer = owner->findChild<QTimer*>(name);
    ASSERT_NE(timer, nullptr) << name.toStdString();
    if (timer->isActive()) {
        timer->start(0);
        // What the timer starts may delete it with its owner (a notice that closes).
        const QPointer<QTimer> guard(timer);
        ASSERT_TRUE(
            QTest::qWaitFor([&guard] { return guard.isNull() || !guard->isActive(); }, 10000));
    }
    settle();
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void later(std::function<void()> fn, int delay_ms) {
    QTimer::singleShot(delay_ms, qApp, std::move(fn));
}

void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    wait_for_work();
}

void wait_for_work() {
    EXPECT_TRUE(QTest::qWaitFor([] { return WorkJob::active() == 0; }, 60000))
        << "work still running after a minute";
}

QStringList label_texts(QWidget* parent, const QString& name) {
    QStringList texts;
    for (QLabel* label : parent->findChildren<QLabel*>(name)) {
        texts.append(label->text());
    }
    return texts;
}

std::string printed_by(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}
