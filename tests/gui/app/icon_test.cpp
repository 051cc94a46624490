// These tests change icon.ico beside their own executable, so they run one at a time.
#include <QCoreApplication>
#include <QFile>

#include "gui/widgets/dialogs.h"
#include "support/gui_test.h"

namespace {

class IconTest : public GuiTest {
  protected:
    ~IconTest() override { QFile::remove(app_icon_path()); }

    void put_icon(const QByteArray& bytes) {
        QFile::remove(app_icon_path());
        if (!bytes.isNull()) {
            QFile file(app_icon_path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
    }
};

TEST_F(IconTest, MissingIconShowsFallbackLogoSilently) {
    put_icon(QByteArray());
    const std::string out = printed_by([&] {
        window()._show_about_dialog();
        settle();
    });
    EXPECT_EQ(out.find("加载图标失败"), std::string::npos) << out;
    EXPECT_EQ(window().findChild<QLabel*>("logo"), nullptr);
    EXPECT_EQ(child<QLabel>("logo_fallback")->text(), "📁");
    EXPECT_TRUE(window().windowIcon().isNull());
    EXPECT_NE(find_dialog("关于我们"), nullptr);
}

TEST_F(IconTest, BrokenIconIsReportedForTheMainWindowOnly) {
    put_icon("this is not an icon");
    const std::string out = printed_by([&] {
        window()._show_about_dialog();
        settle();
    });
    EXPECT_EQ(out.rfind("加载图标失败: ", 0), 0u) << out;
    EXPECT_EQ(out.find("加载图标失败", 5), std::string::npos) << "printed once: " << out;
    EXPECT_EQ(child<QLabel>("logo_fallback")->text(), "📁");
    EXPECT_NE(find_dialog("关于我们"), nullptr);
}

TEST_F(IconTest, GoodIconServesWindowAndLogo) {
    put_icon(read_whole_file(QCoreApplication::applicationDirPath() + "/" + ORDVALE_ICON_SOURCE));
    const std::string out = printed_by([&] { window(); });
    EXPECT_EQ(out.find("加载图标失败"), std::string::npos);
    EXPECT_FALSE(window().windowIcon().isNull());
    QLabel* logo = child<QLabel>("logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->pixmap().size(), QSize(48, 48));
}

}  // namespace
