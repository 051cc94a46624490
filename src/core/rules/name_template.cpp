#include "rules/name_template.h"

#include "rules/capture_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/name_length.h"
#include "platform/windows_names.h"

namespace {

QString two(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

bool forbidden(QChar c) {
    return c.unicode() < 32 || QStringLiteral("<>:\"|?*/\\").contains(c);
}

// Why a template would make a name Windows cannot use for some file (a device name such as
// "COM{序号}" makes COM1 to COM9, "NUL" makes NUL.pdf, "{原名}." makes "README." of a name without
// extension); empty when it makes none. The parts filled from the file itself are tried with a
// sample; expand gives such a file its own name back.
QString made_name_problem(const NameTemplate& made) {
    const int last_sequence = made.needs_sequence() ? 9 : 1;
    for (int sequence = 1; sequence <= last_sequence; ++sequence) {
        const NameValues sample{QStringLiteral("IMG_0001"),
                                QDateTime(QDate(2019, 7, 14), QTime(10, 15, 30)), sequence, 1,
                                QStringLiteral("图片")};
        for (const QString& extension : {QString(), QStringLiteral(".JPG")}) {
            if (QString problem = windows_name_problem(made.filled(sample) + extension);
                !problem.isEmpty()) {
                return problem;
            }
        }
    }
    return {};
}

}  // namespace

QStringList name_template_parts() {
    return {QStringLiteral("{原名}"), QStringLiteral("{年}"),   QStringLiteral("{月}"),
            QStringLiteral("{日}"),   QStringLiteral("{时}"),   QStringLiteral("{分}"),
            QStringLiteral("{秒}"),   QStringLiteral("{序号}"), QStringLiteral("{分类}")};
}

Result<NameTemplate> NameTemplate::parse(const QString& text) {
    static const std::array<std::pair<QStringView, Part>, 9> known = {{
        {u"原名", Part::original},
        {u"年", Part::year},
        {u"月", Part::month},
        {u"日", Part::day},
        {u"时", Part::hour},
        {u"分", Part::minute},
        {u"秒", Part::second},
        {u"序号", Part::sequence},
        {u"分类", Part::category},
    }};
    const auto refuse = [](const QString& why) -> Result<NameTemplate> {
        return Failure{FailureCode::invalid, why};
    };
    if (text.trimmed().isEmpty()) {
        return refuse(QStringLiteral("模板为空"));
    }
    // No name is longer: a longer template could only be cut.
    if (text.size() > NAME_LIMIT) {
        return refuse(QStringLiteral("超过 %1 个字符").arg(NAME_LIMIT));
    }
    NameTemplate result;
    result.source = text;
    QString literal;
    bool any_part = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('}')) {
            return refuse(QStringLiteral("「}」没有配对"));
        }
        if (c != QLatin1Char('{')) {
            if (forbidden(c)) {
                return refuse(QStringLiteral("不能含有「%1」").arg(c));
            }
            literal.append(c);
            continue;
        }
        const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
        if (close < 0) {
            return refuse(QStringLiteral("「{」没有配对"));
        }
        const QStringView name = QStringView(text).sliced(i + 1, close - i - 1);
        if (name.startsWith(CAPTURE_PART_PREFIX) && name.size() > CAPTURE_PART_PREFIX.size()) {
            if (!literal.isEmpty()) {
                result.pieces.append({Part::literal, std::exchange(literal, QString())});
            }
            result.pieces.append({Part::capture, name.mid(CAPTURE_PART_PREFIX.size()).toString()});
            any_part = true;
            i = close;
            continue;
        }
        if (const std::optional<InvoicePart> invoice = invoice_part_of(name)) {
            if (!literal.isEmpty()) {
                result.pieces.append({Part::literal, std::exchange(literal, QString())});
            }
            result.pieces.append({Part::invoice, {}, static_cast<quint8>(*invoice)});
            result.uses_invoice = true;
            any_part = true;
            i = close;
            continue;
        }
        const auto found = std::find_if(known.begin(), known.end(),
                                        [&](const auto& entry) { return entry.first == name; });
        if (found == known.end()) {
            return refuse(QStringLiteral("未知的部分「{%1}」").arg(name.toString()));
        }
        if (!literal.isEmpty()) {
            result.pieces.append({Part::literal, std::exchange(literal, QString())});
        }
        result.pieces.append({found->second, {}});
        result.uses_date =
            result.uses_date || (found->second >= Part::year && found->second <= Part::second);
        result.uses_sequence = result.uses_sequence || found->second == Part::sequence;
        any_part = true;
        i = close;
    }
    if (!literal.isEmpty()) {
        result.pieces.append({Part::literal, literal});
    }

    // Text alone makes every file the same name, and dots or blanks alone make none.
    if (!any_part) {
        const QString trimmed = text.trimmed();
        if (trimmed == QStringLiteral(".") || trimmed == QStringLiteral("..") ||
            trimmed.count(QLatin1Char('.')) == trimmed.size()) {
            return refuse(QStringLiteral("结果可能为空或为「.」「..」"));
        }
    }
    if (const QString problem = made_name_problem(result); !problem.isEmpty()) {
        return refuse(problem);
    }
    return result;
}

QString NameTemplate::filled(const NameValues& values) const {
    QString made;
    for (const Piece& piece : pieces) {
        switch (piece.part) {
            case Part::literal:
                made += piece.literal;
                break;
            case Part::original:
                made += values.original_stem;
                break;
            case Part::year:
                made += QString::number(values.when.date().year());
                break;
            case Part::month:
                made += two(values.when.date().month());
                break;
            case Part::day:
                made += two(values.when.date().day());
                break;
            case Part::hour:
                made += two(values.when.time().hour());
                break;
            case Part::minute:
                made += two(values.when.time().minute());
                break;
            case Part::second:
                made += two(values.when.time().second());
                break;
            case Part::sequence:
                made += QStringLiteral("%1").arg(values.sequence, values.sequence_width, 10,
                                                 QLatin1Char('0'));
                break;
            case Part::capture:
                made += capture_text(values.captures, piece.literal);
                break;
            case Part::invoice:
                made += invoice_text(values.invoice, static_cast<InvoicePart>(piece.invoice_part));
                break;
            case Part::category:
                made += values.category;
                break;
        }
    }
    return made.trimmed();
}

QString NameTemplate::expand(const NameValues& values, const QString& extension) const {
    QString made = filled(values);
    // A name Windows cannot use (a file's own part made it one): the file keeps its name.
    if (made.isEmpty() || made == QStringLiteral(".") || made == QStringLiteral("..") ||
        !windows_name_problem(made + extension).isEmpty()) {
        made = values.original_stem;
    }
    // Too long for a name: the template's text gives way, never the extension.
    return name_start_within(made, NAME_LIMIT - name_length(extension)) + extension;
}

QString name_template_example(const QString& text) {
    const Result<NameTemplate> parsed = NameTemplate::parse(text);
    if (!parsed) {
        return QStringLiteral("⚠️ 无效：%1").arg(parsed.error());
    }
    const NameValues sample{QStringLiteral("IMG_0001"),
                            QDateTime(QDate(2019, 7, 14), QTime(10, 15, 30)), 1, 1,
                            QStringLiteral("图片")};
    return QStringLiteral("IMG_0001.JPG → %1").arg(parsed->expand(sample, QStringLiteral(".JPG")));
}

QStringList NameTemplate::capture_names() const {
    return capture_names_of(pieces, Part::capture);
}

QList<InvoicePart> NameTemplate::invoice_parts() const {
    return invoice_parts_of(pieces, Part::invoice);
}
