#include "gui/app/pages.h"

#include "gui/history/history_page.h"
#include "gui/rules/rules_page.h"
#include "gui/sort/classify_page.h"
#include "gui/watch/watch_page.h"

const std::vector<PageInfo>& page_table() {
    static const std::vector<PageInfo> pages = {
        {QStringLiteral("classify"), QStringLiteral("📂 分类整理"), QStringLiteral("分类整理"),
         [](QWidget* parent, const PageServices& services) -> Page* {
             return new ClassifyPage(parent, services.rules, services.history);
         }},
        {QStringLiteral("rules"), QStringLiteral("⚙️ 规则管理"),
         QStringLiteral("自定义规则"),
         [](QWidget* parent, const PageServices& services) -> Page* {
             return new RulesPage(parent, services.rules);
         }},
        {QStringLiteral("watch"), QStringLiteral("🔄 自动整理"), QStringLiteral("自动整理"),
         [](QWidget* parent, const PageServices& services) -> Page* {
             return new WatchPage(parent, services.watch_service, services.watch_file);
         }},
        {QStringLiteral("history"), QStringLiteral("🕘 整理记录"), QStringLiteral("整理记录"),
         [](QWidget* parent, const PageServices& services) -> Page* {
             return new HistoryPage(parent, services.history);
         }},
    };
    return pages;
}
