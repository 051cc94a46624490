#include "gui/app/application.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSessionManager>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>

#include "core/platform/app_folders.h"
#include "core/platform/console.h"
#include "gui/widgets/theme.h"

#if defined(__GNUC__)  // g++ and clang, mingw-w64 included
#include <cxxabi.h>
#define ORDVALE_HAS_CXXABI 1
#endif
#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <unistd.h>
#include <csignal>
#endif
#if defined(__GLIBC__) || defined(__APPLE__)
#include <execinfo.h>
#define ORDVALE_HAS_BACKTRACE 1
#endif

namespace {

std::string type_name_of_current() {
#ifdef ORDVALE_HAS_CXXABI
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        std::string name = status == 0 && demangled ? demangled : type->name();
        std::free(demangled);
        return name;
    }
#else
    try {
        throw;
    } catch (const std::exception& error) {
        return typeid(error).name();
    } catch (...) {
    }
#endif
    return "unknown exception";
}

std::string message_of_current() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return {};
    }
}

std::string stack_trace() {
    std::string trace;
#ifdef ORDVALE_HAS_BACKTRACE
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    if (symbols != nullptr) {
        for (int i = 0; i < count; ++i) {
            trace += "  #" + std::to_string(i) + " " + symbols[i] + "\n";
        }
        std::free(symbols);
    }
#endif
    return trace;
}

}  // namespace

std::string describe_current_exception() {
    std::string text = "Traceback: " + type_name_of_current() + ": " + message_of_current() + "\n";
    const std::string trace = stack_trace();
    if (!trace.empty()) {
        text += "Stack at the point where the failure was caught:\n" + trace;
    }
    return text;
}

OrdvaleApplication::OrdvaleApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool OrdvaleApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        std::cerr << "事件处理出错 (event " << static_cast<int>(event->type()) << "):\n"
                  << describe_current_exception() << std::flush;
        return false;
    }
}

void configure_application(QApplication& app) {
    name_application();
    // The desktop entry the Linux package installs: its name and icon for the window's task.
    QGuiApplication::setDesktopFileName(QStringLiteral("ordvale"));
    apply_theme(app);
    auto* translator = new QTranslator(&app);
    // Qt's own folder, or the one beside the program in the portable Windows package.
    for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                  QCoreApplication::applicationDirPath() + "/translations"}) {
        if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                             QStringLiteral("_"), folder)) {
            QApplication::installTranslator(translator);
            return;
        }
    }
}

int run_guarded(const std::function<void()>& body, std::istream& input) {
    try {
        body();
    } catch (...) {
        print_line(
            QStringLiteral("程序启动失败: %1").arg(QString::fromStdString(message_of_current())));
        std::cerr << describe_current_exception() << std::flush;
        std::fputs("按回车键退出...", stdout);
        std::fflush(stdout);
        std::string line;
        std::getline(input, line);
    }
    return 0;
}

namespace {

#ifdef Q_OS_UNIX
int signal_pipe[2] = {-1, -1};

// Only what is async-signal-safe: one byte into the pipe the application's thread watches.
void note_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}
#endif

}  // namespace

void on_session_end(const std::function<void()>& on_end) {
    auto once = std::make_shared<bool>(false);
    const auto end = [on_end, once] {
        if (!*once) {
            *once = true;
            on_end();
        }
    };
    // The session manager waits for this handler: the work stops at once, without a question.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                     [end](QSessionManager&) { end(); });
#ifdef Q_OS_UNIX
    if (signal_pipe[0] < 0 && ::pipe(signal_pipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [end] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signal_pipe[0], &byte, 1);
        end();
    });
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
#endif
}
