#pragma once

#include <QStringList>

#include <functional>

#include "dialogs.h"

class FileClassifier;
class QLineEdit;

// Adds a category (no category given) or edits one: name, extensions and target folder.
class EditRuleDialog : public ChildWindow {
    Q_OBJECT
  public:
    EditRuleDialog(QWidget* master, FileClassifier& classifier, const QString& category = QString(),
                   const QStringList& extensions = QStringList(), const QString& folder = QString(),
                   std::function<void()> callback = {});

    void _on_save();
    void _on_cancel();
    void _show_error(const QString& message);

    FileClassifier& classifier;
    const QString category;
    const QStringList extensions;
    const QString folder;
    std::function<void()> callback;
    bool result = false;
    QLineEdit* name_entry = nullptr;
    QLineEdit* ext_entry = nullptr;
    QLineEdit* folder_entry = nullptr;

  private:
    void _setup_window(QWidget* master);
    void _create_widgets();
};

// Splits "JPG, png, , .gif" into its non-empty, trimmed pieces, in order, repeats kept.
// The extensions of a typed list: separated by commas (also Chinese ones), "、", semicolons or
// white space.
QStringList split_extensions(const QString& text);
