#include "gui/app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include "core/platform/app_folders.h"
#include "core/watch/watch_refusal.h"

#ifdef Q_OS_WIN
#include <QWinEventNotifier>

#include <windows.h>
#endif

namespace {

constexpr int ANSWER_MS = 3000;
const QByteArray SHOW_REQUEST = "show\n";

}  // namespace

QString SingleInstance::default_name() {
    // One key per folder however it is reached (a link, another spelling).
    const QByteArray folder = folder_key(config_folder()).toUtf8();
    return QStringLiteral("ordvale-") +
           QString::fromLatin1(
               QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
}

QString SingleInstance::quit_event_name() {
    return QStringLiteral("Local\\Ordvale-quit");
}

SingleInstance::SingleInstance(QString name, QString quit_event, QObject* parent)
    : QObject(parent), name(std::move(name)), quit_event(std::move(quit_event)) {}

SingleInstance::~SingleInstance() {
#ifdef Q_OS_WIN
    if (quit_handle != nullptr) {
        ::CloseHandle(quit_handle);
    }
#endif
}

void SingleInstance::listen_for_quit() {
#ifdef Q_OS_WIN
    // Manual reset: set once, it stays set until the setup has replaced the files, so a copy
    // started meanwhile quits too.
    quit_handle =
        ::CreateEventW(nullptr, TRUE, FALSE, reinterpret_cast<const wchar_t*>(quit_event.utf16()));
    if (quit_handle == nullptr) {
        return;
    }
    auto* notifier = new QWinEventNotifier(quit_handle, this);
    connect(notifier, &QWinEventNotifier::activated, this, [this, notifier] {
        notifier->setEnabled(false);
        Q_EMIT asked_to_quit();
    });
#endif
}

bool SingleInstance::hand_over() {
    // Two starts at the same moment must not both become the first: one at a time here.
    QLockFile lock(QDir::temp().filePath(name + QStringLiteral(".lock")));
    lock.lock();
    QLocalSocket running;
    running.connectToServer(name);
    if (running.waitForConnected(ANSWER_MS)) {
        running.write(SHOW_REQUEST);
        running.waitForBytesWritten(ANSWER_MS);
        running.disconnectFromServer();
        return true;
    }
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        QLocalServer::removeServer(name);  // left by a program that ended without cleaning up
        server->listen(name);
    }
    listen_for_quit();
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* later = server->nextPendingConnection()) {
            // The request may be in before the connection is handled (Windows' pipes), or only
            // with the disconnection.
            const auto take = [this, later] {
                if (later->readAll().contains(SHOW_REQUEST.trimmed())) {
                    Q_EMIT asked_to_show();
                }
            };
            connect(later, &QLocalSocket::readyRead, this, take);
            connect(later, &QLocalSocket::disconnected, this, [later, take] {
                take();
                later->deleteLater();
            });
            take();
        }
    });
    return false;
}
