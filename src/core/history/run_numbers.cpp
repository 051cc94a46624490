#include "history/run_numbers.h"

#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "history/journal.h"
#include "history/journal_detail.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using nlohmann::ordered_json;

namespace {

constexpr qint64 MAX_FILE_SIZE = 1 << 20;
constexpr int MAX_EARLIER = 10000;  // journals kept are a hundred or so

QString numbers_path(const QString& folder) {
    return folder + QStringLiteral("/numbers.json");
}

// The numbers' lock: the system's lock on an open file, held while it is open and its process
// lives, and waited for by every other process of the program that wants it: however many runs
// start at once, each gets its turn. Not held only where its file cannot be opened for writing
// (the folder cannot be written).
class NumbersLock {
  public:
    explicit NumbersLock(const QString& folder) {
        // Another name than earlier versions' lock (numbers.lock, a file made and removed
        // around each use), which a file left standing would have them wait on and give up.
        const QString path = folder + QStringLiteral("/numbers.lck");
        for (int attempt = 0; attempt < 100 && !locked; ++attempt) {
            file.setFileName(path);
            if (!file.open(QIODevice::ReadWrite)) {
                return;
            }
            locked = journal_detail::take_lock(file, journal_detail::LockRegion::run, true, true) &&
                     still_at(path);
            if (!locked) {
                file.close();  // removed while waited for: the file now there is the lock
            }
        }
    }
    bool held() const { return locked; }

  private:
    bool still_at(const QString& path) const {
#ifdef Q_OS_WIN
        Q_UNUSED(path);
        return true;  // open, the file cannot be removed
#else
        struct stat held {};
        struct stat named {};
        return ::fstat(file.handle(), &held) == 0 &&
               ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
               held.st_dev == named.st_dev && held.st_ino == named.st_ino;
#endif
    }

    QFile file;
    bool locked = false;
};

}  // namespace

RunNumbers::RunNumbers(QString folder) : folder(std::move(folder)) {}

std::optional<RunNumbers::Kept> RunNumbers::read() const {
    QFile file(numbers_path(folder));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FILE_SIZE) {
        return std::nullopt;
    }
    const ordered_json value =
        ordered_json::parse(file.read(MAX_FILE_SIZE).toStdString(), nullptr, false);
    const ordered_json next = value.is_object() ? value.value("next", ordered_json()) : nullptr;
    if (!next.is_number_integer() || next.get<qint64>() < 1 || next.get<qint64>() > MAX_RUN_ID) {
        return std::nullopt;
    }
    Kept kept;
    kept.next = static_cast<int>(next.get<qint64>());
    const ordered_json in_journals = value.value("in_journals", ordered_json());
    kept.in_journals = in_journals.is_boolean() && in_journals.get<bool>();
    const ordered_json earlier = value.value("earlier", ordered_json::object());
    if (!earlier.is_object() || earlier.size() > MAX_EARLIER) {
        return std::nullopt;
    }
    for (const auto& [stamp, id] : earlier.items()) {
        if (!id.is_number_integer() || id.get<qint64>() < 1 || id.get<qint64>() >= kept.next) {
            return std::nullopt;
        }
        kept.earlier.insert(QString::fromStdString(stamp), static_cast<int>(id.get<qint64>()));
    }
    return kept;
}

bool RunNumbers::write(const Kept& kept) const {
    ordered_json earlier = ordered_json::object();
    for (auto it = kept.earlier.cbegin(); it != kept.earlier.cend(); ++it) {
        earlier[it.key().toStdString()] = it.value();
    }
    const std::string text =
        ordered_json{{"next", kept.next}, {"earlier", earlier}, {"in_journals", kept.in_journals}}
            .dump(1);
    QSaveFile file(numbers_path(folder));
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           file.commit();
}

RunNumbers::Kept RunNumbers::settle(const Journals& journals) const {
    Kept kept = read().value_or(Kept{});
    // Numbers noted by versions that kept them beside the journals only are noted in them once;
    // a file set back (a restored backup, a sync tool) may not know all that were noted since.
    const Survey found = journals.survey(kept.in_journals ? &kept.earlier : nullptr);
    kept.next = std::max(kept.next, found.highest + 1);
    for (auto it = found.noted.cbegin(); it != found.noted.cend(); ++it) {
        kept.earlier.insert(it.key(), it.value());  // the journal's own number stands
        kept.next = std::max(kept.next, it.value() + 1);
    }
    bool all_noted = true;
    for (const QString& stamp : found.unnumbered) {
        if (!kept.earlier.contains(stamp)) {
            if (kept.next >= MAX_RUN_ID) {
                all_noted = false;
                continue;
            }
            kept.earlier.insert(stamp, kept.next++);
        }
        all_noted = journals.note(stamp, kept.earlier.value(stamp)) && all_noted;
    }
    kept.in_journals = kept.in_journals || all_noted;
    return kept;
}

std::optional<int> RunNumbers::take(const Journals& journals) {
    const NumbersLock lock(folder);
    if (!lock.held()) {
        return std::nullopt;
    }
    Kept kept = settle(journals);
    if (kept.next >= MAX_RUN_ID) {
        return std::nullopt;
    }
    const int id = kept.next++;
    if (!write(kept)) {
        return std::nullopt;
    }
    return id;
}

QHash<QString, int> RunNumbers::earlier(const QStringList& wanted, const Journals& journals) {
    const auto all_known = [&](const Kept& kept) {
        return std::all_of(wanted.cbegin(), wanted.cend(),
                           [&](const QString& stamp) { return kept.earlier.contains(stamp); });
    };
    if (std::optional<Kept> kept = read(); kept && kept->in_journals && all_known(*kept)) {
        return kept->earlier;
    }
    const NumbersLock lock(folder);
    if (!lock.held()) {
        return {};
    }
    if (std::optional<Kept> kept = read(); kept && kept->in_journals && all_known(*kept)) {
        return kept->earlier;  // another process numbered them meanwhile
    }
    const Kept kept = settle(journals);
    write(kept);
    return kept.earlier;
}
