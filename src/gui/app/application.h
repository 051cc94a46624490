#pragma once

#include <QApplication>

#include <functional>
#include <iosfwd>

// The application object. An exception thrown inside an event handler must not unwind through
// Qt's event loop: it is reported on standard error and the loop goes on.
class OrdvaleApplication : public QApplication {
    Q_OBJECT
  public:
    OrdvaleApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Fonts, style and Qt's own Chinese translations.
void configure_application(QApplication& app);

// Runs the program's body. A failure that escapes it is reported: "程序启动失败: {error}" on
// standard output, the trace on standard error, then "按回车键退出..." and a wait for Enter.
// Returns the exit code, 0 in both cases.
int run_guarded(const std::function<void()>& body, std::istream& input);

// The type, message and a stack trace of the exception being handled, for standard error.
std::string describe_current_exception();

// Calls on_end once when the desktop session ends (logout, shutdown) and, on POSIX systems, on
// SIGTERM or SIGINT; always on the application's thread.
void on_session_end(const std::function<void()>& on_end);
