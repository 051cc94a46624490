#pragma once

#include <QFrame>
#include <QString>

#include <functional>
#include <map>

class QPushButton;

// Navigation at the left of the main window: logo, name, version, three page buttons and tips.
class Sidebar : public QFrame {
    Q_OBJECT
  public:
    Sidebar(QWidget* parent, std::function<void(const QString&)> on_navigate);

    void _on_click(const QString& page_name);

    std::function<void(const QString&)> on_navigate;
    QString current_page = QStringLiteral("classify");
    std::map<QString, QPushButton*> buttons;

  private:
    void _create_widgets();
    QWidget* _create_title_block();
    QWidget* _create_logo();
    QWidget* _create_tips_box();
    QPushButton* _create_nav_button(const QString& page_name, const QString& text, bool active);

    static constexpr int NAV_SPACING = 12;
    QWidget* title_block = nullptr;
    QWidget* tips_area = nullptr;  // the separator and the tips below the page buttons

  protected:
    void resizeEvent(QResizeEvent* event) override;
};
