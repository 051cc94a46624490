#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "model/file_item.h"
#include "model/progress.h"
#include "model/scan_options.h"
#include "rules/condition_rules.h"
#include "rules/folder_template.h"
#include "scan/file_date.h"

struct RuleIndex;

// The records whose extension no rule lists (and that a run may move): these are recognised by
// their content.
int unrecognised_count(const QList<FileItem>& files, const RuleIndex& index);

// Recognises the type of each such record by its name and content and sends it to the category
// of that type (its kind is kept in the record). Stops early when should_stop says so.
void recognise_types(QList<FileItem>& files, const RuleIndex& index,
                     const std::function<bool()>& should_stop);

// Where the records of a scan go under the rules: the first condition rule that holds for a file
// gives its folder (and its name as the category); any other file goes to its category's folder,
// spread over date folders where its category asks for that. With keep_folders, each file's
// folders below the scanned folder follow (before, after or instead of the date folders, as
// albums says), but for a camera's or an app's folder (DCIM, Camera, WeiXin…): its files go to
// the date folders as loose files do, and neither its name nor those above it are kept (only a
// user's own folders below it are). Ages count back from now_ns. Reads a file only for its
// date, kind or text, and only where a rule asks for it: its text only where a rule's other
// conditions leave it to the text to decide, once (kept in the record as what the rules asked
// of it).
struct Destinations {
    QString scanned_folder;  // as scanned, for keep_folders
    bool keep_folders = false;
    qint64 now_ns = 0;
    AlbumStyle albums = AlbumStyle::whole;  // where kept folders meet a category's date folders
    // Told once, before the texts of files some condition rule asks about are read, how many.
    std::function<void(int count)> reading_text = {};
};
void choose_destinations(QList<FileItem>& files, const RuleIndex& index,
                         const Destinations& options, const std::function<bool()>& should_stop);

// Why a record goes where choose_destinations sends it: the rule that decided ("条件规则：{name}",
// "相机文件夹，按日期" for a file of a camera's folder dated as a loose one, "按内容识别：{kind}"
// for a file recognised by its content, else its category's name; empty for a file a run leaves
// alone), and the date its folders were made from, where one was used.
struct Decided {
    QString rule;
    std::optional<FileDate> date;
};
Decided decided_by(const FileItem& item, const RuleIndex& index, qint64 now_ns);

// What of a file's text took it under a rule, as the plan's "依据" names it: "内容包含「发票」",
// "内容匹配「…」"; empty where its text took no part (conditions on names or sizes held).
QString text_that_decided(const ConditionRule& rule, const ContentFacts* content);
// What a condition rule is asked about a record (its text not given).
FileFacts file_facts(const FileItem& item);
// What a rule's folder template takes of a record it took: its category's folder, extension,
// text captures, invoice fields, and its date where the template asks for one.
TemplateValues template_values(const FileItem& item, const CompiledConditionRule& rule,
                               qint64 now_ns);

// Whether choose_destinations would change what the extension alone says about a file: the rules
// hold condition rules or date folders.
bool rules_look_beyond_extension(const RuleIndex& index);
