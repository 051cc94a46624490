#pragma once

#include <QList>

#include "model/file_item.h"
#include "platform/native_path.h"

// Where the files of scanned records lie, as the file system names them.

// The native path of a record's file.
NativePath native_path_of(const FileItem& item);

// The deepest folder every record's file lies below (absolute); empty when there is none.
NativePath common_folder(const QList<FileItem>& files);
