#pragma once

#include <QFrame>

class QLabel;

// The bar across the bottom of the main window: status text at the left, version at the right.
class StatusBar : public QFrame {
    Q_OBJECT
  public:
    explicit StatusBar(QWidget* parent);

    // Shows "{icon} {text}" in the colour of the type ("info", "success", "warning", "error").
    void set_status(const QString& text, const QString& status_type = QStringLiteral("info"));

    QLabel* status_label = nullptr;

  private:
    void _create_widgets();
};
