#include "gui/app/help.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "gui/widgets/dialogs.h"
#include "gui/widgets/theme.h"

namespace {

const QString GUIDE_WINDOW = QStringLiteral("guide_window");

QStringList guide_candidates() {
    const QString program = QCoreApplication::applicationDirPath();
    return {program + QStringLiteral("/guide"),
            QDir::cleanPath(program + QStringLiteral("/../share/doc/ordvale/guide"))};
}

}  // namespace

QString guide_folder() {
    for (const QString& folder : guide_candidates()) {
        if (QFileInfo(folder + QLatin1Char('/') + GUIDE_FIRST_PAGE).isFile()) {
            return folder;
        }
    }
    return {};
}

QString heading_anchor(const QString& heading) {
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) {
            anchor += c;
        } else if (c == QLatin1Char(' ')) {
            anchor += QLatin1Char('-');
        }
    }
    return anchor;
}

GuideBrowser::GuideBrowser(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("guide_browser"));
    setOpenExternalLinks(true);
}

void GuideBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
    QUrl page = name;
    page.setFragment({});
    const bool markdown = page.path().endsWith(QStringLiteral(".md"), Qt::CaseInsensitive);
    QTextBrowser::doSetSource(page, markdown ? QTextDocument::MarkdownResource : type);
    if (markdown) {
        name_headings();
        fit_pictures();
    }
    if (name.hasFragment()) {
        scrollToAnchor(name.fragment());
    }
}

// Markdown gives headings no anchors of their own: each gets the one the pages' links name.
void GuideBrowser::name_headings() {
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0) {
            continue;
        }
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorNames({heading_anchor(block.text())});
        cursor.mergeCharFormat(anchor);
    }
}

void GuideBrowser::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    fit_pictures();
}

// Screenshots are as wide as the window they show: each is drawn at most as wide as the page.
void GuideBrowser::fit_pictures() {
    // The room beside a scroll bar, whether it shows yet or not: a picture fitted without one
    // would be cut once the page grows one.
    const int room =
        std::max(100, width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() -
                          2 * static_cast<int>(document()->documentMargin()) - 4);
    struct Placed {
        int position;
        int length;
        QTextImageFormat picture;
    };
    std::vector<Placed> pictures;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            if (fragment.charFormat().isImageFormat()) {
                pictures.push_back({fragment.position(), fragment.length(),
                                    fragment.charFormat().toImageFormat()});
            }
        }
    }
    for (Placed& placed : pictures) {
        const QVariant data =
            loadResource(QTextDocument::ImageResource, QUrl(placed.picture.name()));
        const QImage image = data.canConvert<QImage>() && data.typeId() == QMetaType::QImage
                                 ? data.value<QImage>()
                                 : QImage::fromData(data.toByteArray());
        if (image.isNull()) {
            continue;
        }
        const int width = std::min(image.width(), room);
        if (static_cast<int>(placed.picture.width()) == width) {
            continue;
        }
        placed.picture.setWidth(width);
        placed.picture.setHeight(static_cast<double>(image.height()) * width / image.width());
        QTextCursor cursor(document());
        cursor.setPosition(placed.position);
        cursor.setPosition(placed.position + placed.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(placed.picture);
    }
}

QDialog* show_guide(QWidget* opener, const QString& page) {
    QWidget* top = opener->window();
    auto* dialog = top->findChild<QDialog*>(GUIDE_WINDOW, Qt::FindDirectChildrenOnly);
    if (dialog == nullptr) {
        dialog = make_child_window(top, {QStringLiteral("使用帮助"), 900, 680, false, true});
        dialog->setObjectName(GUIDE_WINDOW);
        // Read beside the window it explains, never in its way.
        dialog->setWindowModality(Qt::NonModal);
        auto* column = new QVBoxLayout(dialog);
        auto* row = new QHBoxLayout();
        column->addLayout(row);
        auto* back = make_button(QStringLiteral("← 返回"), 12, QString(), 0, 0);
        back->setObjectName(QStringLiteral("guide_back_btn"));
        auto* home = make_button(QStringLiteral("目录"), 12, QString(), 0, 0);
        home->setObjectName(QStringLiteral("guide_home_btn"));
        row->addWidget(back);
        row->addWidget(home);
        row->addStretch(1);
        auto* browser = new GuideBrowser(dialog);
        column->addWidget(browser, 1);
        auto* close = make_button(QStringLiteral("关闭"), 12, QString(), 120, 0);
        close->setObjectName(QStringLiteral("close_btn"));
        column->addWidget(close, 0, Qt::AlignRight);
        back->setEnabled(false);
        QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
        QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
        QObject::connect(home, &QPushButton::clicked, browser, &QTextBrowser::home);
        QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    }
    auto* browser = dialog->findChild<GuideBrowser*>();
    const QString folder = guide_folder();
    if (folder.isEmpty()) {
        browser->setPlainText(QStringLiteral("找不到使用帮助，它应在：\n%1")
                                  .arg(QDir::toNativeSeparators(guide_candidates().join('\n'))));
    } else {
        if (browser->source().isEmpty()) {
            browser->setSource(QUrl::fromLocalFile(folder + QLatin1Char('/') + GUIDE_FIRST_PAGE));
        }
        if (page != GUIDE_FIRST_PAGE) {
            browser->setSource(QUrl::fromLocalFile(folder + QLatin1Char('/') + page));
        }
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
