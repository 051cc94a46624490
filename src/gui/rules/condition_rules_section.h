#pragma once

#include <QFrame>

#include "core/model/condition_rule.h"
#include "core/model/result.h"

class RuleStore;
class QScrollArea;
class QVBoxLayout;

// The rules page's section of condition rules, in the order they are tried: each rule's
// conditions in words and its folder, with buttons to edit, delete (after asking), and move it
// up or down; an invalid rule is marked "⚠️ 无效". Every change is saved at once.
class ConditionRulesSection : public QFrame {
    Q_OBJECT
  public:
    ConditionRulesSection(QWidget* parent, RuleStore& rules);

    // Shows the rules as the store has them now.
    void load();
    void add_rule();
    void edit_rule(int index);
    void delete_rule(int index);
    void move_rule(int index, int step);

    QScrollArea* condition_list = nullptr;

  Q_SIGNALS:
    // A change is in force; saved says whether the rules file could be written (the page tells
    // the user when not).
    void changed(const QString& notice, const Result<void>& saved);

  private:
    QWidget* _create_row(int index, const ConditionRule& rule);
    void _store(const ConditionRules& rules, const QString& notice);

    RuleStore& store;
    QVBoxLayout* rows = nullptr;
};
