#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/history/history.h"
#include "gui/app/page.h"
#include "gui/history/history_results.h"
#include "gui/work/work_job.h"

class QLabel;
class QPushButton;
class QTableWidget;

// "🕘 整理记录": every kept run, newest first, and the undo of any of them; a run's folder and
// files. The runs are read and undone on a worker, in the window's history.
class HistoryPage : public Page {
    Q_OBJECT
  Q_SIGNALS:
    // An undo has ended: the newest run an undo would take back now.
    void runs_changed(const std::optional<RunSummary>& undoable);

  public:
    HistoryPage(QWidget* parent, History& history);

    // Reads the kept runs again (on the worker); the page does so whenever it is shown.
    void refresh();
    // An undo cut short by closing would leave its run part undone: the window asks first. Reading
    // the list or a run's files is not worth asking about.
    bool is_busy() const override { return undoing; }
    void stop_work() override { job->request_stop(); }
    void end_work() override;
    ~HistoryPage() override;

    // Shows a folder in the system's file manager; replaceable for tests.
    std::function<void(const QString& folder)> open_folder;

    History& history;
    std::vector<RunSummary> runs;  // as the table shows them
    QTableWidget* run_table = nullptr;
    QLabel* history_info = nullptr;
    QPushButton* undo_selected_btn = nullptr;
    QPushButton* open_folder_btn = nullptr;
    QPushButton* details_btn = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::optional<RunSummary> selected() const;
    void _update_buttons();
    void _show_runs(const QString& selected_journal);
    // The question of an undo of run id (of those of its files alone, as it placed them).
    void _confirm_undo(int id, const QStringList& files = {});
    void _undo(int id, const std::vector<int>& later, const QStringList& files);
    void _show_details();
    // Runs work on the page's worker, text shown meanwhile; done follows on the page's thread
    // with what the work brought back, after the table shows its runs.
    void _start(const QString& text, std::function<HistoryDone(WorkJob&)> work,
                std::function<void(const HistoryDone&)> done);
    void _work_done(Result<HistoryDone> result,
                    const std::function<void(const HistoryDone&)>& done);

    WorkJob* job = nullptr;
    bool undoing = false;
};
