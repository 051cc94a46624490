#pragma once

#include <QFrame>

class QSettings;

// A page of the window's sidebar. The window loops over its pages: whether any is busy before it
// closes, asking them to stop, waiting for them before the engine they use goes, and their
// settings, which each page saves and restores itself.
class Page : public QFrame {
    Q_OBJECT
  Q_SIGNALS:
    // The work in progress has ended and the page shows its outcome.
    void work_ended();

  public:
    using QFrame::QFrame;

    // Work is going on that closing the window would cut short: the window asks first.
    virtual bool is_busy() const { return false; }
    // Asks the work in progress to end after the file at hand; work_ended follows.
    virtual void stop_work() {}
    // Stops the work in progress and waits until it has returned (for a window about to go).
    virtual void end_work() {}
    // The page's own choices, under its own group of the settings file.
    virtual void save_settings(QSettings& settings) const { Q_UNUSED(settings); }
    virtual void restore_settings(const QSettings& settings) { Q_UNUSED(settings); }
};
