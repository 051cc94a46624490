#include "rules/builtin_rules.h"

#include <QHash>

namespace {

Rule builtin(std::initializer_list<const char*> extensions, const char* folder) {
    Rule rule;
    for (const char* ext : extensions) {
        rule.extensions.append(QString::fromUtf8(ext));
    }
    rule.folder = QString::fromUtf8(folder);
    return rule;
}

}  // namespace

const RuleMap DEFAULT_RULES = {
    {QStringLiteral("图片"), builtin({".jpg", ".jpeg", ".png", ".gif", ".bmp", ".ico", ".svg",
                                      ".webp", ".tiff", ".raw", ".heic", ".heif"},
                                     "图片")},
    {QStringLiteral("文档"),
     builtin({".doc", ".docx", ".pdf", ".txt", ".xls", ".xlsx", ".ppt", ".pptx", ".odt", ".ods",
              ".odp", ".rtf", ".csv", ".md", ".wps", ".ofd"},
             "文档")},
    {QStringLiteral("视频"), builtin({".mp4", ".avi", ".mkv", ".mov", ".wmv", ".flv", ".webm",
                                      ".m4v", ".rmvb", ".rm", ".3gp", ".mpg", ".mpeg"},
                                     "视频")},
    {QStringLiteral("音乐"),
     builtin({".mp3", ".wav", ".flac", ".aac", ".ogg", ".wma", ".m4a", ".ape", ".alac", ".amr"},
             "音乐")},
    {QStringLiteral("压缩包"),
     builtin({".zip", ".rar", ".7z", ".tar", ".gz", ".bz2", ".xz", ".tar.gz", ".tar.bz2"},
             "压缩包")},
    {QStringLiteral("安装包"),
     builtin({".exe", ".msi", ".apk", ".dmg", ".deb", ".rpm", ".app", ".ipa"}, "安装包")},
    {QStringLiteral("代码文件"),
     builtin({".py", ".js", ".ts", ".java", ".cpp", ".c", ".h", ".cs", ".go", ".rs", ".php",
              ".html", ".css", ".scss", ".json", ".xml", ".sql", ".sh", ".bat"},
             "代码文件")},
};

FileKind builtin_kind_of_extension(const QString& lower_extension) {
    // Built on the first call and kept. Installers and code files have no entry here, so ".exe"
    // and ".py" give unknown, as does "JPG" without its dot and lower case.
    static const QHash<QString, FileKind> kinds = [] {
        const std::pair<const char*, FileKind> categories[] = {{"图片", FileKind::image},
                                                               {"视频", FileKind::video},
                                                               {"音乐", FileKind::audio},
                                                               {"文档", FileKind::document},
                                                               {"压缩包", FileKind::archive}};
        QHash<QString, FileKind> by_extension;
        for (const auto& [category, kind] : categories) {
            // The names above must match keys of DEFAULT_RULES: renaming a category there means
            // renaming it here too.
            for (const QString& ext : DEFAULT_RULES.at(QString::fromUtf8(category)).extensions) {
                by_extension.insert(ext, kind);
            }
        }
        return by_extension;
    }();
    return kinds.value(lower_extension, FileKind::unknown);
}
