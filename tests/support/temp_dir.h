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

// An environment variable set for a test's lifetime and given back after.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const QByteArray& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name;
    QByteArray before;
    bool was_set;
};

// A home folder of the test's own (HOME, and XDG_DATA_HOME below it: the freedesktop trash is
// trash() there), never the user's.
struct TestHome {
    explicit TestHome(const QString& folder);
    QString trash() const { return data_folder + "/Trash"; }

    QString data_folder;
    ScopedVariable home;
    ScopedVariable data;
};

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

// Wine 8's shell file operation recycles nothing (measured: it fails, the file stays); a test
// that needs the system's trash skips there.
#define SKIP_UNDER_WINE_WITHOUT_TRASH()                                             \
    if (running_under_wine()) {                                                     \
        GTEST_SKIP() << "Wine 8's IFileOperation moves nothing to its Recycle Bin"; \
    }                                                                               \
    static_cast<void>(0)

// Readable failure messages for Qt strings.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QStringList& list, std::ostream* out);
