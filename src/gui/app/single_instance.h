#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One program per user (and config folder): the first start listens on a local socket; a later
// start finds it, asks it to bring its window to the front and ends, so that two programs never
// watch, and move the files of, the same folders.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // name: the socket's; by default one per user and config folder.
    explicit SingleInstance(QString name = default_name(), QObject* parent = nullptr);

    // Asks a program already running to come to the front; true when one took the request (this
    // one should then end). Otherwise this one becomes the program later starts find.
    bool hand_over();

    static QString default_name();

  Q_SIGNALS:
    // A later start asked for the window.
    void asked_to_show();

  private:
    QString name;
    QLocalServer* server = nullptr;
};
