// What the window remembers between starts, and the sorting page on a laptop screen.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QUrl>

#include "gui/app/screen_fit.h"
#include "gui/sort/classify_page.h"
#include "support/gui_test.h"

namespace {

class SettingsTest : public GuiTest {
  protected:
    ClassifyPage& page() { return *window().page<ClassifyPage>(); }
};

// A second start has the first one's size and place, mode, options, duplicates choice and
// folders, and scans nothing by itself; the first start keeps the defaults.
TEST_F(SettingsTest, SecondStartRestoresTheFirstOnesChoices) {
    EXPECT_TRUE(child<QRadioButton>("copy_radio")->isChecked());
    EXPECT_FALSE(page().deep_scan_var->isChecked());
    EXPECT_EQ(page().duplicates_var->currentIndex(), 0);
    EXPECT_EQ(page().albums, AlbumStyle::whole);
    EXPECT_TRUE(page().source_entry->text().isEmpty());

    window().setGeometry(120, 90, 1050, 760);
    const QPoint place = window().pos();
    click(child<QRadioButton>("move_radio"));
    click(page().deep_scan_var);
    click(page().keep_folders_var);
    page().duplicates_var->setCurrentIndex(2);
    page().albums_var->setCurrentIndex(1);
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
    EXPECT_EQ(again.albums, AlbumStyle::album_first);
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

// At 1366 x 768, and at 1920 x 1080 with 150 % scaling (1280 x 688 beside the taskbar), after a
// scan of eight categories: the options, the message line, the progress bar and the action row
// lie inside the window, the preview keeps 240 pixels, and with the drop zone given way a folder
// dropped on the page is taken.
TEST_F(SettingsTest, LaptopScreenShowsThePagesFeedback) {
    for (const char* name : {"a.jpg", "b.mp4", "c.mp3", "d.docx", "e.zip", "f.exe", "g.py", "h.xyz",
                             "i.ttf", "j.psd"}) {
        write_file(QStringLiteral("d/") + QString::fromLatin1(name));
    }
    write_file("e/x.txt");
    for (const QRect area : {QRect(0, 0, 1366, 728), QRect(0, 0, 1280, 688)}) {
        set_available_area_for_tests(area);
        main_window.reset();
        page().source_entry->setText(path("d"));
        click(page().scan_btn);
        settle();
        ASSERT_GE(page().findChildren<QFrame*>("category_box").size(), 8);
        EXPECT_EQ(page().findChildren<QScrollArea*>().size(), 1) << "the preview's alone";
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 page().deep_scan_var, page().duplicates_var, child<QRadioButton>("move_radio"),
                 page().progress_label, page().progress_bar, page().scan_btn, page().classify_btn,
                 page().undo_btn, page().clear_btn, page().plan_btn, page().result_info}) {
            const QRect shown(widget->mapTo(&window(), QPoint()), widget->size());
            EXPECT_TRUE(window().rect().contains(shown))
                << widget->objectName().toStdString() << " at " << shown.y() << "+"
                << shown.height() << " in " << area.height();
            EXPECT_FALSE(widget->visibleRegion().isEmpty()) << widget->objectName().toStdString();
        }
        EXPECT_GE(page().result_list->height(), 240) << area.height();
        EXPECT_TRUE(page().drop_frame->isHidden());

        ASSERT_TRUE(QTest::qWaitFor([&] { return page().acceptDrops(); }, 5000))
            << "the page takes drops once set up";
        QMimeData folder;
        folder.setUrls({QUrl::fromLocalFile(path("e"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &folder, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&page(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&page(), &drop);
        EXPECT_EQ(page().source_entry->text(), QDir::toNativeSeparators(path("e")));
    }
    const int low = page().result_list->height();
    window().resize(window().width(), window().height() + 60);
    settle();
    EXPECT_GT(page().result_list->height(), low) << "the preview grows with the window";
}

}  // namespace
