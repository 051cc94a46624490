#pragma once

#include <QByteArray>
#include <QDir>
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

  private:
    QTemporaryDir temp;
    QString previous_cwd;
};

QByteArray read_whole_file(const QString& path);

// Readable failure messages for Qt strings.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QStringList& list, std::ostream* out);
