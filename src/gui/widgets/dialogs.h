#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QWidget;

// A dialog window of this program: Escape closes it, as its close control does; Enter presses
// the focused button, otherwise the default one.
class ChildWindow : public QDialog {
    Q_OBJECT
  public:
    explicit ChildWindow(QWidget* parent) : QDialog(parent) {}

    // Leaves the window's first place to the window system (Qt would centre it over its owner).
    bool placed_by_system = false;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// How a child window is set up: owned by its opener, application-modal, icon from icon.ico.
struct ChildWindowSpec {
    QString title;
    int width;
    int height;
    bool fixed_size = false;
    bool centred = false;  // over the opener's top-level window, by its current place and size
    bool placed_by_system = false;  // neither centred by us nor by Qt
};

// Applies the child-window conventions to a dialog that the opener already owns.
void setup_child_window(QDialog* dialog, QWidget* opener, const ChildWindowSpec& options);

// A new child window of the opener, set up and ready for content; destroyed when closed.
QDialog* make_child_window(QWidget* opener, const ChildWindowSpec& options);

// Moves a dialog of nominal size width x height to the centre of the owner's top-level window.
void centre_over(QWidget* dialog, const QWidget* owner, int width, int height);

// A short notice: a message above a "确定" button; it closes itself after 2000 ms.
struct NoticeSpec {
    ChildWindowSpec window;
    QString message;
    int message_point_size;
    int button_width;
    int button_height;  // 0 keeps the default height
    int button_point_size;
};

QDialog* show_short_notice(QWidget* opener, const NoticeSpec& options);

// A question before something that cannot be taken back lightly: the message above a confirm
// button (in the danger colour unless confirm_role names another) and "取消"; 400 x 180, centred
// over the opener's window. It opens with the focus on "取消", the default button, so that a stray
// Enter takes nothing away.
struct ConfirmationSpec {
    QString title;
    QString message;
    QString confirm_text;
    QString cancel_text = QStringLiteral("取消");
    // The confirm button's colour: danger for what takes something away, primary for a choice.
    QString confirm_role = QStringLiteral("danger");
    // A third button before the others ("查看"), where there is more to see; the window stays.
    QString extra_text = {};
    std::function<void()> on_extra = {};
    // A box below the message ("不再询问"), named dont_ask_var, unticked; none when empty.
    QString check_text = {};
};

QDialog* show_confirmation(QWidget* opener, const ConfirmationSpec& options,
                           const std::function<void(QDialog* window)>& on_confirm);

inline constexpr int NOTICE_LIFETIME_MS = 2000;

// icon.ico in the program's own folder (or, installed from the Linux package, in
// /usr/share/ordvale), never the working directory.
QString app_icon_path();

// Floor division, as the centring formula wants it for negative offsets too.
int floor_div(int numerator, int denominator);
