// The user's guide and the README: every page, picture and heading they link to is there, as the
// help window reads them (Qt's Markdown), and the help window follows those links.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <set>

#include "gui/app/help.h"
#include "support/gui_test.h"

namespace {

QString source_root() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" + ORDVALE_SOURCE_ROOT);
}

QString read_text(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

struct Named {
    QStringList links;
    QStringList pictures;
    std::set<QString> anchors;  // of the page's own headings
};

Named named_by(const QString& page) {
    QTextDocument document;
    document.setMarkdown(read_text(page));
    Named named;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() > 0) {
            named.anchors.insert(heading_anchor(block.text()));
        }
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextCharFormat format = piece.fragment().charFormat();
            if (format.isImageFormat()) {
                named.pictures.append(format.toImageFormat().name());
            } else if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                named.links.append(format.anchorHref());
            }
        }
    }
    return named;
}

QStringList pages_to_check() {
    QStringList pages = {"README.md", "README.en.md", "docs/development.md"};
    for (const QString& name : QDir(source_root() + "/docs/guide").entryList({"*.md"})) {
        pages.append("docs/guide/" + name);
    }
    return pages;
}

TEST(GuideTest, EveryLinkAndPictureThePagesNameIsThere) {
    const QStringList pages = pages_to_check();
    ASSERT_GE(pages.size(), 10) << source_root().toStdString();
    std::set<QString> reached;  // the guide's pages some page links to
    for (const QString& page : pages) {
        const QString path = source_root() + "/" + page;
        const QString folder = QFileInfo(path).absolutePath();
        const Named named = named_by(path);
        EXPECT_FALSE(named.links.isEmpty()) << page.toStdString() << " links nowhere";
        for (const QString& picture : named.pictures) {
            EXPECT_FALSE(QImage(folder + "/" + picture).isNull())
                << page.toStdString() << ": no picture " << picture.toStdString();
        }
        for (const QString& link : named.links) {
            const QUrl url(link);
            if (!url.scheme().isEmpty()) {
                EXPECT_EQ(url.scheme(), "https")
                    << page.toStdString() << ": " << link.toStdString();
                continue;
            }
            const QString target =
                url.path().isEmpty() ? path : QDir::cleanPath(folder + "/" + url.path());
            if (!QFileInfo(target).exists()) {
                ADD_FAILURE() << page.toStdString() << ": no " << link.toStdString();
                continue;
            }
            reached.insert(QFileInfo(target).canonicalFilePath());
            if (url.hasFragment()) {
                EXPECT_TRUE(named_by(target).anchors.count(url.fragment()))
                    << page.toStdString() << ": no heading for " << link.toStdString();
            }
        }
    }
    // Every page of the guide can be found from another.
    for (const QString& page : pages) {
        if (page.startsWith("docs/guide/") && page != "docs/guide/README.md") {
            EXPECT_TRUE(reached.count(QFileInfo(source_root() + "/" + page).canonicalFilePath()))
                << page.toStdString() << " is linked from no page";
        }
    }
}

TEST(GuideTest, HeadingsHaveTheAnchorsTheLinksName) {
    const struct {
        const char* heading;
        const char* anchor;
    } cases[] = {
        {"跳过的文件", "跳过的文件"},
        {"sort：整理", "sort整理"},
        {"--dry-run：只看不做", "--dry-run只看不做"},
        {"保留子文件夹结构与相册", "保留子文件夹结构与相册"},
        {"JSON 输出", "json-输出"},
        {"🕘 整理记录", "-整理记录"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(heading_anchor(QString::fromUtf8(c.heading)), QString::fromUtf8(c.anchor));
    }
}

using HelpWindowTest = GuiTest;

// F1 and "命令行用法" open one guide window, beside the main window rather than blocking it; its
// links lead to other pages and their headings, and back.
TEST_F(HelpWindowTest, HelpMenuOpensTheGuideAndFollowsItsLinks) {
    ASSERT_FALSE(guide_folder().isEmpty()) << "the build puts the guide beside the program";
    MainWindow& w = window();
    w.show();
    auto* guide = child<QAction>("guide_action");
    EXPECT_EQ(guide->text(), "使用帮助");
    EXPECT_EQ(guide->shortcut(), QKeySequence(Qt::Key_F1));
    guide->trigger();
    settle();
    QDialog* dialog = find_dialog("使用帮助");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    auto* browser = dialog->findChild<GuideBrowser*>();
    EXPECT_TRUE(browser->source().path().endsWith("/README.md"));
    EXPECT_TRUE(browser->toPlainText().startsWith("电脑Ordvale 使用帮助"));
    EXPECT_FALSE(
        browser->loadResource(QTextDocument::ImageResource, QUrl("images/main.png")).isNull())
        << "pictures are found beside their page";
    int pictures = 0;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextCharFormat format = piece.fragment().charFormat();
            if (format.isImageFormat()) {
                ++pictures;
                EXPECT_GT(format.toImageFormat().width(), 0);
                EXPECT_LE(format.toImageFormat().width(), browser->viewport()->width())
                    << "a screenshot drawn wider than the page";
            }
        }
    }
    EXPECT_GE(pictures, 1);

    // As a click on the link takes it: relative to the page shown.
    browser->setSource(browser->source().resolved(QUrl("sorting.md#跳过的文件")));
    settle();
    EXPECT_TRUE(browser->source().path().endsWith("/sorting.md"));
    EXPECT_GT(browser->verticalScrollBar()->value(), 0) << "scrolled to its heading";
    EXPECT_TRUE(child<QPushButton>("guide_back_btn", dialog)->isEnabled());
    click(child<QPushButton>("guide_back_btn", dialog));
    EXPECT_TRUE(browser->source().path().endsWith("/README.md"));

    child<QAction>("command_line_action")->trigger();
    settle();
    EXPECT_EQ(open_dialogs().count(dialog), 1) << "one guide window";
    EXPECT_TRUE(browser->source().path().endsWith("/command-line.md"));
    EXPECT_TRUE(browser->toPlainText().contains("ordvale sort 文件夹"));
    click(child<QPushButton>("guide_home_btn", dialog));
    EXPECT_TRUE(browser->source().path().endsWith("/README.md"));
}

}  // namespace
