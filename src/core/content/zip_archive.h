#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include "content/content_problem.h"
#include "model/result.h"

class ReadOnlyFile;

// The members of a zip file (Office Open XML, OpenDocument, OFD), read through its central
// directory: stored and deflated members only, at most MAX_MEMBERS of them, each at most
// MAX_MEMBER_BYTES unpacked, whatever the headers claim. A member whose bytes do not agree with
// its checksum is damaged.
class ZipArchive {
  public:
    // Reads the directory of an open file; fails (damaged, too many members) without reading
    // any member.
    static Result<ZipArchive> open(const ReadOnlyFile& file);

    QStringList names() const { return order; }
    bool contains(const QString& name) const { return members.contains(name); }
    // The member unpacked; fails when it is missing, encrypted, of another method, larger than
    // the bound, damaged, or when the deadline passes while it is read.
    Result<QByteArray> read(const QString& name, const QDeadlineTimer& deadline) const;

  private:
    struct Member {
        quint16 flags = 0;
        quint16 method = 0;
        quint32 crc = 0;
        qint64 packed = 0;
        qint64 unpacked = 0;
        qint64 header_offset = 0;
    };
    explicit ZipArchive(const ReadOnlyFile& file) : file(&file) {}
    Result<QByteArray> inflated(const Member& member, qint64 offset,
                                const QDeadlineTimer& deadline) const;

    const ReadOnlyFile* file;
    QHash<QString, Member> members;
    QStringList order;  // as the directory lists them
};
