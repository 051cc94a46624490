#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include "core/watch/watch_file.h"
#include "gui/app/page.h"
#include "gui/widgets/path_entry.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QComboBox;
class QSpinBox;
class QVBoxLayout;
class WatchService;
class WorkJob;
struct RunSummary;
struct WatchBatch;

// The page "🔄 自动整理": the folders sorted in the background, their state, the recent
// automatic sorting and the autostart choice, kept in watch.json.
class WatchPage : public Page {
    Q_OBJECT
  public:
    using FolderChooser = ::FolderChooser;
    // Registers or unregisters the start at login; gives false when that failed.
    using AutostartSetter = std::function<bool(bool on)>;

    WatchPage(QWidget* parent, WatchService& service, QString watch_file);

    // Counting a folder's files before it is watched is given up when the window goes.
    void end_work() override;

    // Some folder is watched and not paused.
    bool watching() const;
    bool all_paused() const;
    // Pauses or resumes every folder (the page's button and the tray's menu).
    void set_all_paused(bool paused);

    void _browse(QLineEdit* entry, const QString& title);
    void _show_message(const QString& message, const QString& msg_type = QStringLiteral("info"));

    FolderChooser choose_folder;
    AutostartSetter set_autostart;

    QCheckBox* autostart_var = nullptr;
    QLineEdit* watch_entry = nullptr;
    QLineEdit* watch_target_entry = nullptr;
    QSpinBox* wait_spin = nullptr;
    QComboBox* duplicates_combo = nullptr;  // what the folder being added does with duplicates
    QPushButton* add_watch_btn = nullptr;
    QLabel* message_label = nullptr;
    QVBoxLayout* watch_rows = nullptr;
    QVBoxLayout* activity_rows = nullptr;
    QPushButton* pause_all_btn = nullptr;

    WatchList list;

  Q_SIGNALS:
    // Whether anything is watched now changed.
    void watching_changed(bool watching);
    // The watch list or a folder's state changed (added, deleted, paused, resumed).
    void list_changed();
    // An automatic batch was sorted: files placed, and the newest run an undo would take back.
    void batch_sorted(int placed, const std::optional<RunSummary>& undoable);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void _add_watch();
    void _toggle_pause(const QString& folder);
    void _delete_watch(const QString& folder);
    void _on_autostart(bool on);
    QWidget* _create_header();
    QWidget* _create_add_box();
    QWidget* _create_lists();
    // only_new: the folder with its present files left alone, when it holds few enough of them.
    void _add_checked(const WatchedFolder& folder, int existing,
                      const std::optional<WatchedFolder>& only_new);
    void _on_sorted(const WatchBatch& batch);
    void _on_paused(const QString& folder, const QString& reason);
    void _check_and_add(const WatchedFolder& adding);
    void _refresh();
    void _refresh_watch_list();
    void _refresh_activity();
    // New lines on top, each beside the journal of the batch it tells of.
    void _add_activity(const QStringList& lines, const QString& journal);
    static QString activity_time();
    QWidget* _create_watch_row(const WatchedFolder& folder);
    void _apply();
    void _save();

    WatchService& service;
    QString watch_file;
    WorkJob* job = nullptr;
    QSet<QString> unavailable;
    bool was_watching = false;
};
