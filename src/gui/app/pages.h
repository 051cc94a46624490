#pragma once

#include <QString>

#include <vector>

class History;
class Page;
class QWidget;
class RuleStore;
class WatchService;

// What the window's pages are made from: its rules and history, which the pages share, and the
// watch service with the file of its list.
struct PageServices {
    RuleStore& rules;
    History& history;
    WatchService& watch_service;
    QString watch_file;
};

// The window's pages in the sidebar's order: the key the window and its tests name each by, the
// sidebar's words, the title the status bar gives ("当前页面: {title}"), and how the page is
// made. The one place a new page is named.
struct PageInfo {
    QString key;
    QString nav_text;
    QString title;
    Page* (*make)(QWidget* parent, const PageServices& services);
};

const std::vector<PageInfo>& page_table();
