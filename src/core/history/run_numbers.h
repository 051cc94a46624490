#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The numbers of the runs of one history folder: "#{n}" to the user, "id" to scripts. Each new
// run takes the next number, which its journal keeps in its first line; journals from before
// runs were numbered get theirs once, in their order, noted in the journal itself (and, to find
// them without reading it, beside them). A number is never given twice: the next one is kept in a
// small file, changed under a lock every process of the program shares and waits for, and is
// always above every number a kept journal holds, whatever became of that file.
class RunNumbers {
  public:
    explicit RunNumbers(QString folder);

    // What the journals say.
    struct Survey {
        int highest = 0;            // the highest number a journal keeps
        QHash<QString, int> noted;  // journals without one in their first line: noted later
        QStringList unnumbered;     // stamps of the journals with none at all, oldest first
    };
    struct Journals {
        // known: the numbers of the journals from before numbers that need not be read beyond
        // their first line; none: every one is read.
        std::function<Survey(const QHash<QString, int>* known)> survey;
        // Notes its number in the journal of that stamp; false where it cannot now (in use).
        std::function<bool(const QString& stamp, int id)> note;
    };

    // The next number, taken for good (the journals without one numbered first); nothing when
    // the numbers cannot be kept.
    std::optional<int> take(const Journals& journals);

    // The numbers of the journals without their own in their first line, by stamp. Where one of
    // the wanted stamps has none yet, every journal without one is numbered now, oldest first,
    // after every number given so far.
    QHash<QString, int> earlier(const QStringList& wanted, const Journals& journals);

  private:
    struct Kept {
        int next = 1;
        QHash<QString, int> earlier;
        bool in_journals = false;  // every earlier number is noted in its journal too
    };
    std::optional<Kept> read() const;
    bool write(const Kept& kept) const;
    // The numbers as they stand, under the lock: what the file keeps, raised to what the
    // journals hold, the journals without any numbered and their numbers noted in them.
    Kept settle(const Journals& journals) const;

    QString folder;
};
