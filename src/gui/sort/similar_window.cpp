#include "gui/sort/similar_window.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "core/platform/size_text.h"
#include "core/similar/perceptual_hash.h"
#include "core/similar/photo_look.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"

namespace {

// A thumbnail of the photo at most THUMBNAIL_SIDE on its long side, and its own size; the
// decoder held to the bounds of every photo's reading (a JPEG decoded at a fraction).
QImage thumbnail_of(const QString& path, QSize* pixels) {
    QImageReader reader(path);
    reader.setAllocationLimit(LOOK_ALLOCATION_MB);
    reader.setAutoTransform(true);  // as the user sees the photo elsewhere
    const QSize size = reader.size();
    *pixels = size;
    if (!size.isValid() || size.isEmpty() ||
        qint64{size.width()} * size.height() > LOOK_MAX_PIXELS ||
        QFileInfo(path).size() > LOOK_MAX_BYTES) {
        return {};
    }
    reader.setScaledSize(size.scaled(THUMBNAIL_SIDE, THUMBNAIL_SIDE, Qt::KeepAspectRatio));
    return reader.read();
}

SimilarCard card_of(const FileItem& item) {
    SimilarCard card{item.path, {}, {}, item.size, {}, item.similar().hash};
    card.thumbnail = thumbnail_of(item.path, &card.pixels);
    if (item.mtime_ns >= 0) {
        card.modified = QDateTime::fromMSecsSinceEpoch(item.mtime_ns / 1000000);
    }
    return card;
}

QString card_text(const SimilarCard& card, const SimilarCard& kept) {
    const QString shape =
        card.pixels.isValid()
            ? QStringLiteral("%1×%2").arg(card.pixels.width()).arg(card.pixels.height())
            : QStringLiteral("尺寸未知");
    const QFileInfo file(card.path);
    const QString head = &card == &kept
                             ? QStringLiteral("✅ 保留")
                             : QStringLiteral("差异 %1").arg(hash_distance(card.hash, kept.hash));
    return QStringLiteral("%1\n%2\n%3 · %4\n%5\n%6")
        .arg(head, file.fileName(), shape, size_text(static_cast<double>(card.size)),
             card.modified.isValid() ? card.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                     : QString(),
             QDir::toNativeSeparators(file.absolutePath()));
}

// Cards on a line of a set's row; more wrap below.
constexpr int CARDS_PER_LINE = 4;

// One set's row: its cards, the kept one checked; a click on another keeps it instead.
QWidget* set_row(std::shared_ptr<const SimilarCardSet> set,
                 const std::function<void(const QString&)>& keep) {
    auto* row = new QFrame();
    row->setObjectName(QStringLiteral("similar_set"));
    row->setProperty("role", QStringLiteral("box"));
    auto* cards = new QGridLayout(row);
    cards->setContentsMargins(10, 8, 10, 8);
    cards->setSpacing(10);
    auto buttons = std::make_shared<std::vector<QToolButton*>>();
    const auto show_kept = [set, buttons](size_t kept) {
        for (size_t i = 0; i < buttons->size(); ++i) {
            QToolButton* button = (*buttons)[i];
            button->setChecked(i == kept);
            button->setProperty("kept", i == kept);
            button->setText(card_text((*set)[i], (*set)[kept]));
        }
    };
    for (size_t i = 0; i < set->size(); ++i) {
        const SimilarCard& card = (*set)[i];
        auto* button = new QToolButton();
        button->setObjectName(QStringLiteral("similar_card"));
        button->setProperty("path", card.path);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(THUMBNAIL_SIDE, THUMBNAIL_SIDE));
        if (!card.thumbnail.isNull()) {
            button->setIcon(QPixmap::fromImage(card.thumbnail));
        }
        button->setToolTip(QDir::toNativeSeparators(card.path));
        button->setFixedWidth(THUMBNAIL_SIDE + 40);
        button->setCursor(Qt::PointingHandCursor);
        set_font(button, 10);
        buttons->push_back(button);
        const int at = static_cast<int>(i);
        cards->addWidget(button, at / CARDS_PER_LINE, at % CARDS_PER_LINE);
        QObject::connect(button, &QToolButton::clicked, row, [show_kept, keep, set, i] {
            keep((*set)[i].path);
            show_kept(i);
        });
    }
    cards->setColumnStretch(CARDS_PER_LINE, 1);
    show_kept(0);
    return row;
}

}  // namespace

std::vector<SimilarCardSet> similar_cards(const QList<FileItem>& files,
                                          const std::function<bool()>& should_stop) {
    QHash<QString, int> set_of;  // a kept photo's path to its set
    std::vector<std::vector<int>> members;
    for (int i = 0; i < files.size(); ++i) {
        if (files[i].similar_to().isEmpty()) {
            continue;
        }
        auto found = set_of.constFind(files[i].similar_to());
        if (found == set_of.cend()) {
            found = set_of.insert(files[i].similar_to(), static_cast<int>(members.size()));
            members.emplace_back();
        }
        members[static_cast<size_t>(*found)].push_back(i);
    }
    std::vector<int> kept_of(members.size(), -1);
    for (int i = 0; i < files.size(); ++i) {
        if (const auto found = set_of.constFind(files[i].path); found != set_of.cend()) {
            kept_of[static_cast<size_t>(*found)] = i;
        }
    }
    std::vector<SimilarCardSet> sets;
    for (size_t s = 0; s < members.size(); ++s) {
        if (kept_of[s] < 0) {
            continue;  // its kept photo is no record (left out of the list)
        }
        SimilarCardSet set;
        set.push_back(card_of(files[kept_of[s]]));
        for (const int record : members[s]) {
            if (should_stop && should_stop()) {
                return sets;
            }
            set.push_back(card_of(files[record]));
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

QDialog* show_similar_window(QWidget* opener, std::vector<SimilarCardSet> sets,
                             std::function<void(const QString& path)> keep) {
    QDialog* dialog =
        make_child_window(opener, {QStringLiteral("相似照片"), 960, 600, false, true});
    dialog->setObjectName(QStringLiteral("similar_dialog"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto* note = make_label(
        QStringLiteral("每组保留标有「✅ "
                       "保留」的一张，其余按「相似照片：」的选择处理；点击另一张即改为保留它。"),
        12, false, QStringLiteral("text_light"));
    note->setWordWrap(true);
    column->addWidget(note);
    QVBoxLayout* rows = nullptr;
    QScrollArea* list = make_list(QStringLiteral("similar_list"), &rows);
    for (SimilarCardSet& set : sets) {
        rows->addWidget(set_row(std::make_shared<const SimilarCardSet>(std::move(set)), keep));
    }
    rows->addStretch(1);
    column->addWidget(list, 1);
    dialog->show();
    return dialog;
}
