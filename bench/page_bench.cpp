// The sorting page against the engine alone on the same tree, offscreen, in one process.
//   page_bench DIR ENGINE_TARGET PAGE_TARGET
// Prints "scan PAGE ENGINE" and "copy PAGE ENGINE" in seconds.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>

#include "gui/application.h"
#include "gui/classify_page.h"
#include "gui/main_window.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Fn>
double timed(Fn&& fn) {
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void close_dialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
            dialog->close();
        }
    }
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    OrdvaleApplication app(argc, argv);
    configure_application(app);
    if (argc < 4) {
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString engine_target = QString::fromLocal8Bit(argv[2]);
    const QString page_target = QString::fromLocal8Bit(argv[3]);
    // Run journals go beside the targets, never into the user's own history.
    FileClassifier::set_default_history_folder(page_target + QStringLiteral(".history"));
    auto window = create_main_window();
    window->show();
    QApplication::processEvents();
    auto* page = static_cast<ClassifyPage*>(window->pages.at(QStringLiteral("classify")));
    FileClassifier& engine = window->classifier;

    double page_scan = 1e9;
    double engine_scan = 1e9;
    QList<FileItem> files;
    page->source_entry->setText(dir);
    page->deep_scan_var->setChecked(true);
    for (int round = 0; round < 3; ++round) {
        engine_scan = std::min(engine_scan, timed([&] { files = engine.scan_files(dir, true); }));
        page_scan = std::min(page_scan, timed([&] { page->scan_btn->click(); }));
    }
    std::printf("scan %.4f %.4f %lld\n", page_scan, engine_scan,
                static_cast<long long>(page->files.size()));

    const double engine_copy =
        timed([&] { engine.classify_files(files, engine_target, QStringLiteral("copy")); });
    page->target_entry->setText(page_target);
    const double page_copy = timed([&] { page->classify_btn->click(); });
    close_dialogs();
    std::printf("copy %.4f %.4f\n", page_copy, engine_copy);
    return 0;
}
