#include "gui/widgets/ui_config.h"
#include "support/temp_dir.h"

namespace {

TEST(Icons, CategoryIconsMatchWholeNamesOnly) {
    const struct {
        const char* category;
        const char* icon;
    } cases[] = {
        {"图片", "\U0001F5BC\uFE0F"},
        {"文档", "📄"},
        {"视频", "🎬"},
        {"音乐", "🎵"},
        {"压缩包", "📦"},
        {"安装包", "💿"},
        {"代码文件", "💻"},
        {"其他", "📁"},
        {"电子书", "📁"},
        {"图片 ", "📁"},
        {"", "📁"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(category_icon(QString::fromUtf8(c.category)), QString::fromUtf8(c.icon))
            << c.category;
    }
}

TEST(Icons, MessageTypesPrefixIconAndBlank) {
    EXPECT_EQ(with_message_icon("文本", "info"), "\u2139\uFE0F 文本");
    EXPECT_EQ(with_message_icon("文本", "success"), "✅ 文本");
    EXPECT_EQ(with_message_icon("文本", "warning"), "\u26A0\uFE0F 文本");
    EXPECT_EQ(with_message_icon("文本", "error"), "❌ 文本");
    EXPECT_EQ(with_message_icon("文本", "other"), " 文本");
}

TEST(Palette, KeysLookUpTheirColours) {
    EXPECT_EQ(UI_CONFIG.colors.by_key("primary"), "#1E90FF");
    EXPECT_EQ(UI_CONFIG.colors.by_key("text_light"), "#7F8C8D");
    EXPECT_EQ(UI_CONFIG.colors.by_key("nope"), "");
}

}  // namespace
