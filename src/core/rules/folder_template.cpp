#include "rules/folder_template.h"

#include <QRegularExpression>
#include <QStringList>

#include "rules/capture_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/windows_names.h"

namespace {

// A character Windows refuses in a file or folder name ("/" is the template's separator).
bool forbidden_on_windows(QChar c) {
    // Control characters below 32 are refused as well. The check runs on every platform, so a
    // template stays usable when moved to Windows.
    return c.unicode() < 32 || QStringLiteral("<>:\"|?*\\").contains(c);
}

}  // namespace

// The names inside the braces must match the table in parse; a part offered here but missing there
// would be rejected as unknown.
QStringList folder_template_parts() {
    return {QStringLiteral("{分类}"), QStringLiteral("{年}"), QStringLiteral("{月}"),
            QStringLiteral("{日}"), QStringLiteral("{扩展名}")};
}

Result<FolderTemplate> FolderTemplate::parse(const QString& text) {
    static const std::array<std::pair<QStringView, Part>, 5> known = {{
        {u"分类", Part::category},
        {u"年", Part::year},
        {u"月", Part::month},
        {u"日", Part::day},
        {u"扩展名", Part::extension},
    }};
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return Failure{FailureCode::invalid, QStringLiteral("模板为空")};
    }
    if (trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1Char('\\')) ||
        (trimmed.size() > 1 && trimmed[1] == QLatin1Char(':'))) {
        return Failure{FailureCode::invalid, QStringLiteral("不能是绝对路径")};
    }
    FolderTemplate result;
    result.source = trimmed;
    for (const QString& folder : trimmed.split(QLatin1Char('/'))) {
        if (folder.trimmed().isEmpty()) {
            return Failure{FailureCode::invalid, QStringLiteral("含有空的文件夹名")};
        }
        if (folder == QStringLiteral("..") || folder == QStringLiteral(".")) {
            return Failure{FailureCode::invalid, QStringLiteral("不能含有「%1」").arg(folder)};
        }
        if (!result.pieces.isEmpty()) {
            result.pieces.append({Part::literal, QStringLiteral("/")});
        }
        for (qsizetype i = 0; i < folder.size();) {
            if (folder[i] == QLatin1Char('}')) {
                return Failure{FailureCode::invalid, QStringLiteral("「}」没有配对")};
            }
            if (folder[i] != QLatin1Char('{')) {
                if (forbidden_on_windows(folder[i])) {
                    return Failure{
                        FailureCode::invalid,
                        QStringLiteral("含有 Windows 不允许的字符「%1」").arg(folder[i])};
                }
                if (result.pieces.isEmpty() || result.pieces.last().part != Part::literal) {
                    result.pieces.append({Part::literal, {}});
                }
                result.pieces.last().literal.append(folder[i++]);
                continue;
            }
            const qsizetype close = folder.indexOf(QLatin1Char('}'), i);
            if (close < 0) {
                return Failure{FailureCode::invalid, QStringLiteral("「{」没有配对")};
            }
            const QStringView name = QStringView(folder).mid(i + 1, close - i - 1);
            if (name.startsWith(CAPTURE_PART_PREFIX) && name.size() > CAPTURE_PART_PREFIX.size()) {
                result.pieces.append(
                    {Part::capture, name.mid(CAPTURE_PART_PREFIX.size()).toString()});
                i = close + 1;
                continue;
            }
            if (const std::optional<InvoicePart> invoice = invoice_part_of(name)) {
                result.pieces.append({Part::invoice, {}, static_cast<quint8>(*invoice)});
                result.uses_invoice = true;
                i = close + 1;
                continue;
            }
            const auto found = std::find_if(known.begin(), known.end(),
                                            [&](const auto& entry) { return entry.first == name; });
            if (found == known.end()) {
                return Failure{FailureCode::invalid,
                               QStringLiteral("未知的部分「{%1}」").arg(name.toString())};
            }
            result.pieces.append({found->second, {}});
            result.uses_date = result.uses_date || found->second == Part::year ||
                               found->second == Part::month || found->second == Part::day;
            i = close + 1;
        }
    }
    // A folder Windows cannot make ("AUX", "发票/CON", "点结尾./{年}"), tried with a sample of
    // the parts; a file's extension that names a device is made usable by expand.
    const TemplateValues sample{QStringLiteral("图片"), QDate(2019, 7, 14), QStringLiteral("jpg")};
    if (const QString problem = windows_path_problem(result.expand(sample)); !problem.isEmpty()) {
        return Failure{FailureCode::invalid, problem};
    }
    return result;
}

QString FolderTemplate::expand(const TemplateValues& values) const {
    QString folder;
    for (const Piece& piece : pieces) {
        switch (piece.part) {
            case Part::literal:
                folder += piece.literal;
                break;
            case Part::category:
                folder += values.category_folder;
                break;
            case Part::year:
                folder += QString::number(values.date.year());
                break;
            case Part::month:
                folder += QStringLiteral("%1").arg(values.date.month(), 2, 10, QLatin1Char('0'));
                break;
            case Part::day:
                folder += QStringLiteral("%1").arg(values.date.day(), 2, 10, QLatin1Char('0'));
                break;
            case Part::extension: {
                QString ext = values.extension.toLower();
                if (ext.startsWith(QLatin1Char('.'))) {
                    ext.remove(0, 1);
                }
                // Made from a file's name: a name ending in ". " gives no folder named " ".
                ext = ext.trimmed();
                if (is_windows_device_name(ext)) {
                    ext += QLatin1Char('_');  // ".aux" files: a folder "aux" Windows cannot make
                }
                folder += ext.isEmpty() ? QStringLiteral("无扩展名") : ext;
                break;
            }
            case Part::capture:
                folder += capture_text(values.captures, piece.literal);
                break;
            case Part::invoice:
                folder +=
                    invoice_text(values.invoice, static_cast<InvoicePart>(piece.invoice_part));
                break;
        }
    }
    return folder;
}

QStringList FolderTemplate::capture_names() const {
    return capture_names_of(pieces, Part::capture);
}

QList<InvoicePart> FolderTemplate::invoice_parts() const {
    return invoice_parts_of(pieces, Part::invoice);
}

QString FolderTemplate::first_folder() const {
    QString first;
    for (const Piece& piece : pieces) {
        // A variable part before the first slash means the folder differs between files: "发票{年}/x"
        // gives nothing, while "发票/{年}" returns at the slash before reaching the year.
        if (piece.part != Part::literal) {
            return {};
        }
        const qsizetype slash = piece.literal.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            return first + piece.literal.left(slash);
        }
        first += piece.literal;
    }
    return first;
}

QString FolderTemplate::shape_pattern(const QStringList& category_folders) const {
    const bool own_text = std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) {
        return piece.part == Part::literal && piece.literal != QStringLiteral("/");
    });
    if (!own_text) {
        return {};
    }
    QStringList categories;
    for (const QString& folder : category_folders) {
        categories.append(QRegularExpression::escape(folder));
    }
    QString pattern;
    for (const Piece& piece : pieces) {
        switch (piece.part) {
            case Part::literal:
                pattern += QRegularExpression::escape(piece.literal);
                break;
            case Part::category:
                pattern += QStringLiteral("(?:%1)").arg(categories.join(QLatin1Char('|')));
                break;
            case Part::year:
                pattern += QStringLiteral("[0-9]{4}");
                break;
            case Part::month:
            case Part::day:
                pattern += QStringLiteral("[0-9]{2}");
                break;
            case Part::extension:
            case Part::capture:
            case Part::invoice:
                pattern += QStringLiteral("[^/]+");
                break;
        }
    }
    return pattern;
}
