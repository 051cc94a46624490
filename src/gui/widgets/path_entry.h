#pragma once

#include <QString>

#include <functional>

class QWidget;

// A path as typed or pasted into a field: without surrounding white space and double quotes
// (Windows' "复制文件地址" pastes "C:\…" with its quotes); an absolute one in the spelling of
// given_path ("/" between folders, no "." steps or separator at the end).
QString pasted_path(const QString& text);

// Where a folder chooser opens for a field: its folder when there is one, the home folder
// otherwise.
QString chooser_start(const QString& field_text);

// Opens a folder chooser over parent with a title, at start; gives the folder, or empty.
using FolderChooser =
    std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
