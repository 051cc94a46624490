#include <iostream>

#include "cli/command_line.h"
#include "core/platform/regex_jit.h"
#include "core/rules/rules_file.h"
#include "gui/app/application.h"
#include "gui/app/main_window.h"
#include "gui/app/single_instance.h"

int main(int argc, char** argv) {
    match_expressions_without_jit();
    if (is_command_line(argc, argv)) {
        return command_line_main(argc, argv);
    }
    OrdvaleApplication app(argc, argv);
    configure_application(app);
    set_default_rules_file(user_rules_path());
    return run_guarded(
        [] {
            SingleInstance instance;
            if (instance.hand_over()) {
                return;  // the program already running shows its window instead
            }
            const std::unique_ptr<MainWindow> window = create_main_window();
            QObject::connect(&instance, &SingleInstance::asked_to_show, window.get(),
                             &MainWindow::bring_to_front);
            // The setup or the uninstaller replaces the program's files: the work stops at the
            // file at hand, as at the session's end.
            QObject::connect(&instance, &SingleInstance::asked_to_quit, window.get(),
                             &MainWindow::stop_work_and_quit);
            on_session_end([&window] { window->stop_work_and_quit(); });
            // The start at login: straight into the tray.
            if (QCoreApplication::arguments().contains(QStringLiteral("--minimized"))) {
                if (!window->start_minimized()) {
                    return;  // no folder is watched: nothing to do in the background
                }
            } else {
                window->show();
            }
            QApplication::exec();
        },
        std::cin);
}
