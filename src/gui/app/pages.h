#pragma once

#include <QString>

#include <vector>

// The window's pages in the sidebar's order: the key the window and its tests name each by, the
// sidebar's words, and the title the status bar gives ("当前页面: {title}"). The one place a new
// page is named.
struct PageInfo {
    QString key;
    QString nav_text;
    QString title;
};

inline const std::vector<PageInfo>& page_table() {
    static const std::vector<PageInfo> pages = {
        {QStringLiteral("classify"), QStringLiteral("📂 分类整理"), QStringLiteral("分类整理")},
        {QStringLiteral("rules"), QStringLiteral("⚙️ 规则管理"),
         QStringLiteral("自定义规则")},
        {QStringLiteral("watch"), QStringLiteral("🔄 自动整理"), QStringLiteral("自动整理")},
        {QStringLiteral("history"), QStringLiteral("🕘 整理记录"), QStringLiteral("整理记录")},
    };
    return pages;
}
