#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The folders cameras, phones and apps fill with photos ("DCIM", "Camera", "WeiXin",
// "Screenshots", "下载"…): folders of loose photos, not albums a user made. Names are told in any
// letter case.

// The names the program knows, with those the rules file adds ("camera_folders"), case-folded.
QSet<QString> camera_folder_names(const QStringList& added);

// Whether a folder of this name is a camera's or an app's: one of names (as camera_folder_names
// gives them), or a camera's numbered folder, in DCIM or copied out of it ("100CANON",
// "101ND750", "100_FUJI": three digits from 100, then five letters, digits or "_" with a letter
// among them, so that a date's "20230807" is none).
bool is_camera_folder(const QString& name, const QSet<QString>& names);
