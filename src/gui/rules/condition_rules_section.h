#pragma once

#include <QFrame>

#include "core/model/condition_rule.h"

class FileClassifier;
class QScrollArea;
class QVBoxLayout;

// The rules page's section of condition rules, in the order they are tried: each rule's
// conditions in words and its folder, with buttons to edit, delete (after asking), and move it
// up or down; an invalid rule is marked "⚠️ 无效". Every change is saved at once.
class ConditionRulesSection : public QFrame {
    Q_OBJECT
  public:
    ConditionRulesSection(QWidget* parent, FileClassifier& classifier);

    // Shows the rules as the engine has them now.
    void load();
    void _add_rule();
    void _edit_rule(int index);
    void _delete_rule(int index);
    void _move_rule(int index, int step);

    QScrollArea* condition_list = nullptr;

  Q_SIGNALS:
    // A change was saved (or could not be: the page tells the user).
    void changed(const QString& notice);

  private:
    QWidget* _create_row(int index, const ConditionRule& rule);
    void _store(const ConditionRules& rules, const QString& notice);

    FileClassifier& classifier;
    QVBoxLayout* rows = nullptr;
};
