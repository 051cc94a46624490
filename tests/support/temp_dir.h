#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh temporary folder that is also the working directory for the test's lifetime, so that
// user_rules.json is a real file of the test's own.
class TempDirTest : public ::testing::Test {
  protected:
    TempDirTest();
    ~TempDirTest() override;

    // Full path of a path below the temporary folder.
    QString path(const QString& relative) const;
    // Writes a file, creating missing folders; returns its full path.
    QString write_file(const QString& relative, const QByteArray& content = "x") const;
    QByteArray read_file(const QString& relative) const;
    bool exists(const QString& relative) const;
    QString mkdir(const QString& relative) const;
    QString root() const { return temp.path(); }
    // Every file below a folder (hidden ones and links too): path relative to the test's
    // folder, to content (a link's: "-> " and its target).
    QHash<QString, QByteArray> snapshot(const QString& relative = "w") const;
    QString history_folder() const { return history.path(); }

  private:
    QTemporaryDir temp;
    QTemporaryDir history;  // the run history of every engine the test makes, never the user's
    QString previous_cwd;
};

QByteArray read_whole_file(const QString& path);

// Skips a test whose fixture needs what Windows has not (symbolic links made by QFile::link,
// Unix permission bits, fork); the reason is printed with the skip.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

inline const char* const NO_SYMLINKS = "QFile::link makes .lnk shortcuts on Windows, not links";
inline const char* const NO_UNIX_PERMISSIONS = "Windows has no Unix permission bits";
inline const char* const NO_SECOND_FS = "the second file system is /dev/shm, a Linux folder";
inline const char* const NO_COPY_PROGRESS_UNDER_WINE =
    "Wine's CopyFileExW never calls its progress routine; Windows does";

// Whether this Windows build runs under Wine rather than Windows; false elsewhere.
bool running_under_wine();

// Readable failure messages for Qt strings.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QStringList& list, std::ostream* out);
