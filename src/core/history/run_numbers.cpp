/*
 * Hands out run numbers from numbers.json and rebuilds that state from a survey of the journals
 * when the file is missing or fails the checks in read. Both public calls change it in the same
 * order: take numbers.lock, read, count up, write the whole state back. The lock keeps two
 * processes from reading the same next number, so any new writer must hold it too.
 */
#include "history/run_numbers.h"

#include <QFile>
#include <QLockFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "history/journal.h"

using nlohmann::ordered_json;

namespace {

constexpr qint64 MAX_FILE_SIZE = 1 << 20;
constexpr int MAX_EARLIER = 10000;  // journals kept are a hundred or so
constexpr int LOCK_WAIT_MS = 10000;

QString numbers_path(const QString& folder) {
    return folder + QStringLiteral("/numbers.json");
}

}  // namespace

RunNumbers::RunNumbers(QString folder) : folder(std::move(folder)) {}

std::optional<RunNumbers::Kept> RunNumbers::read() const {
    QFile file(numbers_path(folder));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FILE_SIZE) {
        return std::nullopt;
    }
    // With exceptions off, text that does not parse gives a discarded value, which is no object,
    // so next becomes null and is turned down below.
    const ordered_json value =
        ordered_json::parse(file.read(MAX_FILE_SIZE).toStdString(), nullptr, false);
    const ordered_json next = value.is_object() ? value.value("next", ordered_json()) : nullptr;
    if (!next.is_number_integer() || next.get<qint64>() < 1 || next.get<qint64>() > MAX_RUN_ID) {
        return std::nullopt;
    }
    Kept kept;
    kept.next = static_cast<int>(next.get<qint64>());
    const ordered_json earlier = value.value("earlier", ordered_json::object());
    if (!earlier.is_object() || earlier.size() > MAX_EARLIER) {
        return std::nullopt;
    }
    for (const auto& [stamp, id] : earlier.items()) {
        // Kept numbers lie below next: with next at 8, an entry holding 8 would clash with the
        // next run, so the whole file is refused.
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
    const std::string text = ordered_json{{"next", kept.next}, {"earlier", earlier}}.dump(1);
    // QSaveFile replaces the old file only on commit, so a failed write leaves the old numbers and
    // a reader without the lock sees one whole state.
    QSaveFile file(numbers_path(folder));
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           file.commit();
}

RunNumbers::Kept RunNumbers::read_or_survey(const std::function<Survey()>& survey) const {
    if (std::optional<Kept> kept = read()) {
        return std::move(*kept);
    }
    const Survey found = survey();
    Kept kept;
    // With highest 7 and two unnumbered journals, those get 8 and 9, and next ends at 10.
    kept.next = found.highest + 1;
    number(kept, found.unnumbered);
    return kept;
}

void RunNumbers::number(Kept& kept, const QStringList& stamps) {
    for (const QString& stamp : stamps) {
        if (!kept.earlier.contains(stamp) && kept.next < MAX_RUN_ID) {
            kept.earlier.insert(stamp, kept.next++);
        }
    }
}

std::optional<int> RunNumbers::take(const std::function<Survey()>& survey) {
    QLockFile lock(folder + QStringLiteral("/numbers.lock"));
    if (!lock.tryLock(LOCK_WAIT_MS)) {
        return std::nullopt;
    }
    Kept kept = read_or_survey(survey);
    // The last number given is MAX_RUN_ID - 1; it leaves next at MAX_RUN_ID, which read still
    // accepts.
    if (kept.next >= MAX_RUN_ID) {
        return std::nullopt;
    }
    const int id = kept.next++;
    // The number is handed out only once the raised next is written, or a later call could give it
    // again.
    if (!write(kept)) {
        return std::nullopt;
    }
    return id;
}

QHash<QString, int> RunNumbers::earlier(const QStringList& wanted,
                                        const std::function<Survey()>& survey) {
    const auto all_known = [&](const Kept& kept) {
        return std::all_of(wanted.cbegin(), wanted.cend(),
                           [&](const QString& stamp) { return kept.earlier.contains(stamp); });
    };
    if (std::optional<Kept> kept = read(); kept && all_known(*kept)) {
        return kept->earlier;
    }
    QLockFile lock(folder + QStringLiteral("/numbers.lock"));
    if (!lock.tryLock(LOCK_WAIT_MS)) {
        return {};
    }
    std::optional<Kept> kept = read();
    if (kept && all_known(*kept)) {
        return kept->earlier;  // another process numbered them meanwhile
    }
    if (!kept) {
        kept = read_or_survey(survey);
    } else {
        // Stamps already numbered keep their numbers; the others continue from next in the
        // survey's order, whichever were wanted.
        number(*kept, survey().unnumbered);
    }
    write(*kept);
    return kept->earlier;
}
