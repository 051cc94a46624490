#pragma once

#include <QList>
#include <QSet>

#include <functional>
#include <optional>
#include <set>

#include "core/history/history.h"
#include "core/rules/rule_store.h"
#include "core/sort/sort_session.h"
#include "gui/app/page.h"
#include "gui/sort/preview.h"
#include "gui/sort/sort_results.h"
#include "gui/widgets/path_entry.h"
#include "gui/work/work_job.h"

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QEvent;
class QFontMetrics;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;
class ClassifyPage;

// The drop zone: a framed area that opens the folder chooser on a click and takes drops once
// the page has made it a drop target.
class DropZone : public QFrame {
    Q_OBJECT
  public:
    DropZone(ClassifyPage* page, QWidget* parent);

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    ClassifyPage* page;
};

// The sorting page: choose folders, scan, preview by category and sort.
class ClassifyPage : public Page {
    Q_OBJECT
  public:
    using FolderChooser = ::FolderChooser;
    using FolderOpener = std::function<void(const QString& folder)>;

    ClassifyPage(QWidget* parent, RuleStore& rules, History& history);

    // Handlers; the names follow the page's description.
    void _on_drop_enter(QEvent* event);
    void _on_drop_leave(QEvent* event);
    void _on_drag_enter(QEvent* event);
    void _on_drag_leave(QEvent* event);
    void _on_drop(QDropEvent* event);
    void _on_mode_change();
    void _on_deep_scan_change();
    void _browse_source();
    void _browse_target();
    void _scan_files();
    void _classify_files();
    // Clears the preview; a rescan of the same folder keeps what the plan left out.
    void _clear_results(bool keep_left_out = false);
    void _display_results();
    void _show_result_dialog(const ClassificationResult& result);
    void _show_message(const QString& message, const QString& msg_type = QStringLiteral("info"));
    static QString _get_category_icon(const QString& category);
    // Runs a scan, run or undo on the page's worker; done runs on the page's thread once the
    // work has returned, with what it returned. Anything the work throws gives the page back
    // with the error shown.
    template <typename Work, typename Done>
    void start_work(Work work, Done done);
    bool is_busy() const override { return busy_now; }
    void end_work() override;
    void save_settings(QSettings& settings) const override;
    void restore_settings(const QSettings& settings) override;
    ~ClassifyPage() override;
    // Scan and sort buttons off and the stop button shown while work runs.
    void set_busy(bool busy);
    // The newest run an undo would take back, found elsewhere (an automatic batch): the undo
    // button shows it unless work is going on (which reads it again at its end).
    void show_undoable(const std::optional<RunSummary>& run);
    void stop_work() override;

    RuleStore& rules;
    History& history;
    // A sorting session of the window's kind over the page's rules and history, for one job.
    SortSession session() const { return SortSession(rules, history, RunKind::window); }
    QList<FileItem> files;
    // The records' paths left out of the run in "整理计划"; the preview counts the rest.
    QSet<QString> left_out;
    // The same files by identity, and the folder they were scanned in: a rescan of that folder
    // (after a rule change, say) leaves them out again, even renamed.
    std::set<std::pair<quint64, quint64>> left_out_ids;
    QString left_out_folder;
    // "不再询问" not ticked in the question before a move or a renaming run.
    bool confirm_runs = true;
    QLabel* page_title = nullptr;  // left out where the page is too narrow for it
    // The options beside the title at their natural width, with the page's margins.
    static constexpr int OPTIONS_ROW_WIDTH = 640;
    // Below this height the folder fields go side by side.
    static constexpr int LOW_WINDOW_HEIGHT = 600;
    QBoxLayout* folder_rows = nullptr;
    static constexpr int LOW_BUTTON_HEIGHT = 34;
    inline static const QString KEEP_LABEL = QStringLiteral("保留：");

    bool records_used = false;
    int empty_subfolders = 0;  // of the last scan, where it found no file (see ScanDone)  // a run
                               // has used the records: only a new scan sorts again
    QList<FileItem> included_files() const;
    QString mode = QStringLiteral("copy");
    bool deep_scan = false;
    bool keep_folders = false;       // a deep scan keeps the subfolders below each destination
    bool keep_folders_used = false;  // the preview's records were placed with kept subfolders
    DuplicateChoice duplicates = DuplicateChoice::sort_as_usual;
    SimilarChoice similar = SimilarChoice::off;
    Similarity similarity = Similarity::normal;  // how alike similar photos are
    AlbumStyle albums = AlbumStyle::whole;       // how kept subfolders meet date folders
    KeepChoice keep;                             // which file of a set of duplicates stays
    bool remove_empty_folders = false;           // a move removes the folders it leaves empty

    // Opens the system's folder chooser; replaceable so that tests can answer it.
    FolderChooser choose_folder;
    // Shows a folder in the system's file manager; replaceable for tests.
    FolderOpener open_folder;

    QButtonGroup* mode_var = nullptr;
    QCheckBox* deep_scan_var = nullptr;
    QCheckBox* keep_folders_var = nullptr;
    QComboBox* duplicates_var = nullptr;
    QComboBox* keep_var = nullptr;     // "保留哪一个", shown while duplicates are looked for
    QComboBox* similar_var = nullptr;  // "相似照片："
    QComboBox* similarity_var = nullptr;  // "相似程度", shown while similar photos are looked for
    QCheckBox* remove_empty_var = nullptr;  // "整理后删除空文件夹", for moves
    QWidget* albums_box = nullptr;  // "子文件夹与日期", shown while kept folders meet date folders
    QComboBox* albums_var = nullptr;
    QLineEdit* source_entry = nullptr;
    QLineEdit* target_entry = nullptr;
    DropZone* drop_frame = nullptr;
    QLabel* drop_label = nullptr;
    QLabel* drop_icon = nullptr;
    QSpacerItem* drop_gap = nullptr;     // below the drop zone, gone with it
    QSpacerItem* buttons_gap = nullptr;  // above the action row, narrower on a low window
    QLabel* result_title = nullptr;
    QLabel* result_info = nullptr;
    QLabel* duplicates_info = nullptr;  // how many duplicates the preview's files hold
    QPushButton* plan_btn = nullptr;    // "📋 查看全部": the whole plan
    QPushButton* similar_btn = nullptr;  // "📋 查看相似照片", while the preview holds similar photos
    QScrollArea* result_list = nullptr;
    QFrame* progress_frame = nullptr;
    QLabel* progress_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* scan_btn = nullptr;
    QPushButton* classify_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* undo_btn = nullptr;

  private:
    // Shows the choice of how kept subfolders and date folders combine while both apply.
    void _update_albums_box();
    // "保留哪一个" changed: a chosen folder is asked for, and the duplicates are looked for again.
    void _on_keep_change();
    // A choice for duplicates that needs them found, after a scan that did not look: they are
    // looked for among the preview's files on the worker.
    void _on_duplicates_change();
    // A choice for similar photos after a scan that did not look for them: they are looked for
    // among the preview's files on the worker.
    void _on_similar_change();
    // Counts what an undo of the run the button names would do (on the worker), asks, then
    // undoes exactly that run, by its number, with the later runs the question named.
    void _undo_last_run();
    void _confirm_undo(int id, const std::vector<int>& later);
    void _create_widgets();
    QWidget* _create_header();
    QWidget* _create_folder_box();
    QWidget* _create_folder_row(const QString& caption, QLineEdit* entry, QPushButton* browse);
    QWidget* _create_drop_zone();
    QWidget* _create_results_area();
    QWidget* _create_progress();
    QWidget* _create_buttons();
    QWidget* _create_category_box(const Preview::Category& category);
    void _setup_drag_drop();
    void _fit_drop_zone();
    void _fit_progress();
    void _init_dnd_later();
    void _take_scan_folder(const QString& folder, const QString& zone_text);
    void _set_progress(double fraction);
    void _set_progress_text(const QString& text);
    void _scan_done(const QString& folder, ScanDone done);
    // Looks on the worker for what the choices need among the preview's files: duplicates (with
    // duplicates), similar photos (with similar).
    void _find_marks(bool duplicates, bool similar);
    void _show_plan();
    // Makes the sets' thumbnails on the worker, then shows them side by side; a photo chosen
    // there is kept in place of its set's (the records change, so the run keeps it).
    void _show_similar();
    // After work the plan or the similar photos wait for: the page takes input again (could_sort:
    // its run button as it was); whether the preview is still the folder's.
    bool _back_from_work(const QString& folder, const std::optional<RunSummary>& undoable,
                         bool could_sort);
    void _leave_out(const QSet<QString>& paths);
    void _duplicates_done(const QString& folder, ScanDone done);
    QString _run_target() const;
    RunOptions _run_options() const;  // the run the page's choices make
    QString _file_line(const FileItem& item, const QFontMetrics& metrics) const;
    // find_first: duplicates are looked for before the run; find_similar: similar photos.
    void _ask_before_run(QList<FileItem> records, const QString& target, bool find_first,
                         bool find_similar);
    void _show_run_question(RunQuestion question, const QString& target);
    void _run(QList<FileItem> records, const QString& target, bool find_first, bool find_similar);
    void _classify_done(const RunDone& ran);
    void _mark_preview_stale();
    void _undo_done(bool could_sort, int id, const UndoDone& undone);
    void _work_failed(const QString& error);
    void _work_started(bool started);
    void _update_undo_button();
    void _look_up_undoable();
    QString _scan_summary() const;
    void _follow_rules();
    QString _chooser_start(const QLineEdit* entry) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    bool busy_now = false;
    ScanReport scan_report;
    Preview preview;            // what the result list shows of files
    quint64 preview_rules = 0;  // the rules generation the preview's categories come from
    QString run_target;         // where the last run sorted to, for its result window
    // The target folder the records' duplicates were looked for against; nothing when they were
    // not (a run then looks before it starts, where its choice needs them).
    std::optional<QString> duplicates_target;
    bool similar_marked = false;  // the records' similar photos were looked for

    QVBoxLayout* result_rows = nullptr;
    QVBoxLayout* results_column = nullptr;  // the preview's title, duplicates' words and list
    QHBoxLayout* progress_row = nullptr;  // the progress words, and on a low window the duplicates'
    bool duplicates_beside_progress = false;
    WorkJob* job = nullptr;
    // The run an undo would take back, as the last work (or the watch service) found it.
    std::optional<std::optional<RunSummary>> run_after_work;
    std::optional<RunSummary> undo_target;  // the run the undo button names now
    bool undoable_known = false;  // work has said which run an undo takes: the first look is old
};

template <typename Work, typename Done>
void ClassifyPage::start_work(Work work, Done done) {
    using Value = std::invoke_result_t<Work&, WorkJob&>;
    // Every step of the work (a duplicate search, then the run) takes the job's one stop.
    _work_started(job->run_then(this, std::move(work),
                                [this, done = std::move(done)](Result<Value> result) mutable {
                                    undoable_known = true;
                                    if (result) {
                                        done(std::move(result).value());
                                    } else {
                                        _work_failed(result.error());
                                    }
                                    Q_EMIT work_ended();
                                }));
}

inline const QString DEFAULT_DROP_TEXT = QStringLiteral("点击此处选择文件夹\n或拖放文件夹到此区域");
