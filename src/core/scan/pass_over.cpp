#include "scan/pass_over.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "platform/app_folders.h"
#include "rules/rules.h"

namespace {

// A path as compared: resolved where it exists, "/" between folders, and on Windows in one case.
QString comparable(const QString& path) {
    const QFileInfo info(path);
    QString clean =
        info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
#ifdef Q_OS_WIN
    clean = clean.toCaseFolded();
#endif
    return clean;
}

// The part of path below folder, or nothing when it is not below it.
std::optional<QString> below(const QString& path, const QString& folder) {
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!path.startsWith(prefix) || path.size() == prefix.size()) {
        return std::nullopt;
    }
    return path.mid(prefix.size());
}

// A path below the scanned folder with "/" between folders.
QString slashed(const NativePath& relative) {
    QString shown = from_native(relative);
#ifdef Q_OS_WIN
    shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    return shown;
}

// A name as compared: on Windows in one case.
QString folded(const QString& name) {
#ifdef Q_OS_WIN
    return name.toCaseFolded();
#else
    return name;
#endif
}

}  // namespace

bool PassOver::needs_made_folders(const RuleIndex& rules) {
    return std::any_of(rules.conditions.begin(), rules.conditions.end(),
                       [](const CompiledConditionRule& rule) {
                           return rule.folder && rule.folder->shape_pattern({}).isEmpty();
                       });
}

PassOver::PassOver(const QString& scanned, const QStringList& own_folders,
                   const QStringList& own_files, const QString& target, const RuleIndex& rules,
                   const QStringList& made_folders) {
    const QString root = comparable(scanned);
    for (const QString& file : own_files) {
        if (const std::optional<QString> relative = below(comparable(file), root)) {
            own.insert(*relative);
        }
    }
    for (const QString& own : own_folders) {
        if (own.isEmpty()) {
            continue;
        }
        const QString folder = comparable(own);
        if (folder == root || below(root, folder)) {
            own_root = true;
        } else if (const std::optional<QString> relative = below(folder, root)) {
            skipped.insert(*relative);
        }
    }
    QStringList passed = made_folders;
    if (!target.isEmpty()) {
        passed.append(target);
    }
    for (const QString& folder : passed) {
        if (const std::optional<QString> relative = below(comparable(folder), root)) {
            skipped.insert(*relative);
        }
    }
    QStringList categories;
    for (const auto& [category, rule] : rules.effective) {
        categories.append(rule.folder);
    }
    QStringList patterns;
    for (const CompiledConditionRule& rule : rules.conditions) {
        if (rule.folder) {
            const QString pattern = rule.folder->shape_pattern(categories);
            if (!pattern.isEmpty()) {
                patterns.append(pattern);
            }
        }
    }
    if (!patterns.isEmpty()) {
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
#ifdef Q_OS_WIN
        options |= QRegularExpression::CaseInsensitiveOption;
#endif
        shapes.setPattern(QRegularExpression::anchoredPattern(
            QStringLiteral("(?:%1)").arg(patterns.join(QLatin1Char('|')))));
        shapes.setPatternOptions(options);
    }
}

bool PassOver::enters(const NativePath& relative) const {
    if (skipped.isEmpty() && shapes.pattern().isEmpty()) {
        return true;
    }
    const QString shown = slashed(relative);
    if (skipped.contains(folded(shown))) {
        return false;
    }
    return shapes.pattern().isEmpty() || !shapes.match(shown).hasMatch();
}

bool PassOver::is_own_file(const NativePath& relative) const {
    return !own.isEmpty() && own.contains(folded(slashed(relative)));
}

QStringList program_folders() {
    QStringList folders = {config_folder(), data_folder()};
    if (const QString home = qEnvironmentVariable("ORDVALE_HOME"); !home.isEmpty()) {
        folders.append(QDir(home).absolutePath());
    }
    // Asked once: Qt caches the program's path without a lock, and scans run on several threads.
    static const QString program_dir = QCoreApplication::instance() != nullptr
                                           ? QCoreApplication::applicationDirPath()
                                           : QString();
    if (!program_dir.isEmpty()) {
        folders.append(program_dir);
    }
    return folders;
}
