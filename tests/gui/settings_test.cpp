// What the window remembers between starts, and the sorting page on a laptop screen.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>

#include "gui/classify_page.h"
#include "gui/screen_fit.h"
#include "support/gui_test.h"

namespace {

class SettingsTest : public GuiTest {
  protected:
    ClassifyPage& page() { return *static_cast<ClassifyPage*>(window().pages.at("classify")); }
};

// A second start has the first one's size and place, mode, options, duplicates choice and
// folders, and scans nothing by itself; the first start keeps the defaults.
TEST_F(SettingsTest, SecondStartRestoresTheFirstOnesChoices) {
    EXPECT_TRUE(child<QRadioButton>("copy_radio")->isChecked());
    EXPECT_FALSE(page().deep_scan_var->isChecked());
    EXPECT_EQ(page().duplicates_var->currentIndex(), 0);
    EXPECT_TRUE(page().source_entry->text().isEmpty());

    window().setGeometry(120, 90, 1050, 760);
    const QPoint place = window().pos();
    click(child<QRadioButton>("move_radio"));
    click(page().deep_scan_var);
    click(page().keep_folders_var);
    page().duplicates_var->setCurrentIndex(2);
    page().source_entry->setText(path("来源"));
    page().target_entry->setText(path("目标"));
    main_window.reset();

    ClassifyPage& again = page();
    EXPECT_EQ(window().size(), QSize(1050, 760));
    EXPECT_EQ(window().pos(), place);
    EXPECT_TRUE(child<QRadioButton>("move_radio")->isChecked());
    EXPECT_EQ(again.mode, "move");
    EXPECT_TRUE(again.deep_scan_var->isChecked());
    EXPECT_TRUE(again.keep_folders_var->isChecked());
    EXPECT_TRUE(again.keep_folders);
    EXPECT_EQ(again.duplicates, DuplicateChoice::folder);
    EXPECT_EQ(again.source_entry->text(), path("来源"));
    EXPECT_EQ(again.target_entry->text(), path("目标"));
    EXPECT_TRUE(again.files.isEmpty()) << "not scanned by itself";
}

// A place remembered on a screen that is no longer there comes back inside the screen at hand.
TEST_F(SettingsTest, RememberedPlaceIsKeptInsideTheScreen) {
    window().setGeometry(1500, 900, 1000, 750);  // mostly beyond a smaller screen
    main_window.reset();
    const QRect laptop(0, 0, 1366, 728);
    set_available_area_for_tests(laptop);
    EXPECT_TRUE(laptop.contains(window().frameGeometry()))
        << window().frameGeometry().x() << "," << window().frameGeometry().y();
}

// At 1366 x 768 after a scan of eight categories, the options, the message line, the progress
// bar and the action row lie inside the window, and the preview keeps 240 pixels.
TEST_F(SettingsTest, LaptopScreenShowsThePagesFeedback) {
    set_available_area_for_tests(QRect(0, 0, 1366, 728));
    main_window.reset();
    for (const char* name : {"a.jpg", "b.mp4", "c.mp3", "d.docx", "e.zip", "f.exe", "g.py", "h.xyz",
                             "i.ttf", "j.psd"}) {
        write_file(QStringLiteral("d/") + QString::fromLatin1(name));
    }
    page().source_entry->setText(path("d"));
    click(page().scan_btn);
    settle();
    ASSERT_GE(page().findChildren<QFrame*>("category_box").size(), 8);
    EXPECT_TRUE(page().findChildren<QScrollArea*>().size() == 1)
        << "one scroll area: the preview's";
    for (QWidget* widget : std::initializer_list<QWidget*>{
             page().deep_scan_var, page().duplicates_var, child<QRadioButton>("move_radio"),
             page().progress_label, page().progress_bar, page().scan_btn, page().classify_btn,
             page().undo_btn, page().clear_btn, page().plan_btn, page().result_info}) {
        const QRect shown(widget->mapTo(&window(), QPoint()), widget->size());
        EXPECT_TRUE(window().rect().contains(shown))
            << widget->objectName().toStdString() << " at " << shown.y() << "+" << shown.height();
        EXPECT_FALSE(widget->visibleRegion().isEmpty()) << widget->objectName().toStdString();
    }
    EXPECT_GE(page().result_list->height(), 240);
    const int low = page().result_list->height();
    window().resize(window().width(), window().height() + 60);
    settle();
    EXPECT_GT(page().result_list->height(), low) << "the preview grows with the window";
}

}  // namespace
