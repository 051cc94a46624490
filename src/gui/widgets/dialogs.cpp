#include "gui/widgets/dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/app/screen_fit.h"
#include "gui/widgets/theme.h"

void ChildWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();  // not reject(): a window that destroys itself on close must do so here too
        return;
    }
    QDialog::keyPressEvent(event);
}

void ChildWindow::showEvent(QShowEvent* event) {
    // In a dialog Enter presses the focused button, or the default one when none has focus.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(true);
    }
    if (placed_by_system) {
        QWidget::showEvent(event);  // skips QDialog's centring over the owner
    } else {
        QDialog::showEvent(event);
    }
    if (!event->spontaneous() && !placed_by_system) {
        keep_inside_area(this);  // centred over the owner, but never partly off the screen
    }
}

QString app_icon_path() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/icon.ico");
#ifdef Q_OS_UNIX
    // Installed from the package: the program in /usr/bin, its icon in /usr/share/ordvale.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/../share/ordvale/icon.ico"));
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed)) {
        return installed;
    }
#endif
    return beside;
}

int floor_div(int numerator, int denominator) {
    const int quotient = numerator / denominator;
    return (numerator % denominator != 0 && ((numerator < 0) != (denominator < 0))) ? quotient - 1
                                                                                    : quotient;
}

namespace {

void set_icon_quietly(QWidget* window) {
    const QString path = app_icon_path();
    if (!QFileInfo::exists(path)) {
        return;
    }
    const QIcon icon(path);
    if (!icon.availableSizes().isEmpty()) {
        window->setWindowIcon(icon);
    }
}

}  // namespace

void centre_over(QWidget* dialog, const QWidget* owner, int width, int height) {
    const QWidget* top = owner->window();
    dialog->move(top->x() + floor_div(top->width() - width, 2),
                 top->y() + floor_div(top->height() - height, 2));
}

void setup_child_window(QDialog* dialog, QWidget* opener, const ChildWindowSpec& options) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(options.title);
    if (options.fixed_size) {
        dialog->setFixedSize(options.width, options.height);
    } else {
        dialog->resize(options.width, options.height);
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    set_icon_quietly(dialog);
    if (options.centred) {
        centre_over(dialog, opener, options.width, options.height);
    }
}

QDialog* make_child_window(QWidget* opener, const ChildWindowSpec& options) {
    auto* dialog = new ChildWindow(opener);
    dialog->placed_by_system = options.placed_by_system;
    setup_child_window(dialog, opener, options);
    return dialog;
}

QDialog* show_short_notice(QWidget* opener, const NoticeSpec& options) {
    QDialog* notice = make_child_window(opener, options.window);
    auto* layout = new QVBoxLayout(notice);
    layout->setContentsMargins(10, 10, 10, 20);
    auto* label = make_label(options.message, options.message_point_size);
    label->setObjectName(QStringLiteral("notice_label"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    auto* ok = make_button(QStringLiteral("确定"), options.button_point_size, QString(),
                           options.button_width, options.button_height);
    ok->setObjectName(QStringLiteral("ok_btn"));
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    QObject::connect(ok, &QPushButton::clicked, notice, &QDialog::close);
    ok->setDefault(true);
    notice->show();
    // A named timer of its own: what looks at the notice can tell when it will close.
    auto* lifetime = new QTimer(notice);
    lifetime->setObjectName(QStringLiteral("notice_timer"));
    lifetime->setSingleShot(true);
    QObject::connect(lifetime, &QTimer::timeout, notice, &QDialog::close);
    lifetime->start(NOTICE_LIFETIME_MS);
    return notice;
}

QDialog* show_confirmation(QWidget* opener, const ConfirmationSpec& options,
                           const std::function<void(QDialog* window)>& on_confirm) {
    QDialog* window = make_child_window(opener, {options.title, 400, 180, false, true});
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(25, 10, 25, 25);
    auto* message = make_label(options.message, 15);
    message->setObjectName(QStringLiteral("confirm_label"));
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message, 1);
    if (!options.check_text.isEmpty()) {
        auto* check = new QCheckBox(options.check_text);
        check->setObjectName(QStringLiteral("dont_ask_var"));
        set_font(check, 12);
        column->addWidget(check, 0, Qt::AlignHCenter);
        column->addSpacing(8);
    }
    auto* buttons = new QHBoxLayout();
    if (options.on_extra) {
        auto* extra = make_button(options.extra_text, 14, QStringLiteral("outline_plain"), 100, 40);
        extra->setObjectName(QStringLiteral("extra_btn"));
        QObject::connect(extra, &QPushButton::clicked, window, options.on_extra);
        buttons->addWidget(extra);
    }
    buttons->addStretch(1);
    auto* confirm = make_button(options.confirm_text, 14, options.confirm_role, 100, 40);
    confirm->setObjectName(QStringLiteral("confirm_btn"));
    auto* cancel = make_button(options.cancel_text, 14, QStringLiteral("outline_plain"), 100, 40);
    cancel->setObjectName(QStringLiteral("cancel_btn"));
    buttons->addWidget(confirm);
    buttons->addSpacing(15);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, window, &QDialog::close);
    QObject::connect(confirm, &QPushButton::clicked, window,
                     [window, on_confirm] { on_confirm(window); });
    cancel->setDefault(true);
    window->show();
    cancel->setFocus();
    return window;
}
