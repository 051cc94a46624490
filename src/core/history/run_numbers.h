#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The numbers of the runs of one history folder: "#{n}" to the user, "id" to scripts. Each new
// run takes the next number, which its journal keeps; journals from before runs were numbered
// get theirs once, in their order, kept beside them. A number is never given twice: the next one
// is kept in a small file, changed under a lock every process of the program shares and waits
// for.
class RunNumbers {
  public:
    explicit RunNumbers(QString folder);

    // What the journals say, for when the kept numbers are missing or damaged.
    struct Survey {
        int highest = 0;         // the highest number a journal keeps
        QStringList unnumbered;  // stamps of the journals without one, oldest first
    };

    // The next number, taken for good (the journals without one numbered first); nothing when
    // the numbers cannot be kept.
    std::optional<int> take(const std::function<Survey()>& survey);

    // The numbers of the journals without their own, by stamp. Where one of the wanted stamps
    // has none yet, every journal without one is numbered now, oldest first, after every number
    // given so far.
    QHash<QString, int> earlier(const QStringList& wanted, const std::function<Survey()>& survey);

  private:
    struct Kept {
        int next = 1;
        QHash<QString, int> earlier;
    };
    std::optional<Kept> read() const;
    bool write(const Kept& kept) const;
    // Kept numbers, or (missing or damaged) numbers made anew from the journals.
    Kept read_or_survey(const std::function<Survey()>& survey) const;
    static void number(Kept& kept, const QStringList& stamps);

    QString folder;
};
