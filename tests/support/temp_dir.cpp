#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <QDirIterator>
#include <QFileInfo>

#include "core/history/history.h"
#include "core/platform/regex_jit.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {
// The test programs with GoogleTest's own main match as the program does (their workers too).
[[maybe_unused]] const bool expressions_without_jit = (match_expressions_without_jit(), true);
}  // namespace

TempDirTest::TempDirTest() : previous_cwd(QDir::currentPath()) {
    EXPECT_TRUE(temp.isValid());
    QDir::setCurrent(temp.path());
    History::set_default_folder(history.path());
}

TempDirTest::~TempDirTest() {
    QDir::setCurrent(previous_cwd);
#ifndef _WIN32
    // Names that are no UTF-8 are beyond QTemporaryDir's own clean-up; bytes are not.
    std::error_code ignored;
    std::filesystem::remove_all(temp.path().toStdString(), ignored);
#endif
}

QString TempDirTest::path(const QString& relative) const {
    return relative.isEmpty() ? temp.path() : temp.path() + QLatin1Char('/') + relative;
}

QString TempDirTest::write_file(const QString& relative, const QByteArray& content) const {
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
    file.write(content);
    return full;
}

QByteArray TempDirTest::read_file(const QString& relative) const {
    return read_whole_file(path(relative));
}

bool TempDirTest::exists(const QString& relative) const {
    return QFileInfo(path(relative)).exists() || QFileInfo(path(relative)).isSymLink();
}

QString TempDirTest::mkdir(const QString& relative) const {
    const QString full = path(relative);
    QDir().mkpath(full);
    return full;
}

QByteArray read_whole_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[';
    for (const QString& text : list) {
        PrintTo(text, out);
        *out << ", ";
    }
    *out << ']';
}

QHash<QString, QByteArray> TempDirTest::snapshot(const QString& relative) const {
    QHash<QString, QByteArray> files;
    QDirIterator it(path(relative), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo info(file);
        files.insert(file.mid(root().size() + 1), info.isSymLink()
                                                      ? "-> " + info.symLinkTarget().toUtf8()
                                                      : read_whole_file(file));
    }
    return files;
}

ScopedVariable::ScopedVariable(const char* name, const QByteArray& value)
    : name(name), before(qgetenv(name)), was_set(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
}

ScopedVariable::~ScopedVariable() {
    if (was_set) {
        qputenv(name, before);
    } else {
        qunsetenv(name);
    }
}

TestHome::TestHome(const QString& folder)
    : data_folder(folder + "/数据"),
      home("HOME", folder.toUtf8()),
      data("XDG_DATA_HOME", data_folder.toUtf8()) {
    QDir().mkpath(folder);
}

bool running_under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}
