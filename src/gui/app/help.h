#pragma once

#include <QString>
#include <QTextBrowser>

class QDialog;
class QWidget;

// The user's guide (docs/guide, in Chinese) as the program finds it: beside the program (the
// build copies it there, and both Windows packages carry it there), or where the Linux package
// installs it (/usr/share/doc/ordvale/guide). Empty when neither holds its first page.
QString guide_folder();

inline const QString GUIDE_FIRST_PAGE = QStringLiteral("README.md");
inline const QString GUIDE_COMMAND_LINE_PAGE = QStringLiteral("command-line.md");

// The anchor a heading of the guide has ("## 跳过的文件" → "跳过的文件"), as the pages' links name
// it: lower case, spaces as hyphens, punctuation and symbols left out.
QString heading_anchor(const QString& heading);

// Shows the guide's pages, written in Markdown: links between them and to their headings are
// followed here, other links open in the system's browser.
class GuideBrowser : public QTextBrowser {
    Q_OBJECT
  public:
    explicit GuideBrowser(QWidget* parent = nullptr);

  protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void name_headings();
    void fit_pictures();
};

// The guide's window at one of its pages, "使用帮助": one for the opener's window, brought to the
// front and turned to the page when it is open already. It does not block the window it helps
// with. Says where it looked when the guide cannot be found.
QDialog* show_guide(QWidget* opener, const QString& page = GUIDE_FIRST_PAGE);
