#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One program per user (and config folder): the first start listens on a local socket; a later
// start finds it, asks it to bring its window to the front and ends, so that two programs never
// watch, and move the files of, the same folders. On Windows the first start also waits on a
// named event the setup and the uninstaller set to ask every running copy to quit before they
// replace or remove its files (quit_event_name; packaging/windows/ordvale.nsi sets it).
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // name: the socket's; by default one per user and config folder. quit_event: the event's.
    explicit SingleInstance(QString name = default_name(), QString quit_event = quit_event_name(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Asks a program already running to come to the front; true when one took the request (this
    // one should then end). Otherwise this one becomes the program later starts find.
    bool hand_over();

    static QString default_name();
    // "Local\Ordvale-quit": one per user session, whatever the config folder.
    static QString quit_event_name();

  Q_SIGNALS:
    // A later start asked for the window.
    void asked_to_show();
    // The setup or the uninstaller asks the program to quit (Windows).
    void asked_to_quit();

  private:
    void listen_for_quit();

    QString name;
    QString quit_event;
    QLocalServer* server = nullptr;
    void* quit_handle = nullptr;  // the event's handle (Windows)
};
