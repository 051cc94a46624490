// Finding duplicates, and the trees it is measured on; bench/run drives it beside jdupes.
//   duplicates_bench generate DIR FILES FOLDERS DUPLICATES  small files; DUPLICATES of them repeat
//                                                          another file of the tree
//   duplicates_bench one-size DIR FILES SIZE               FILES files of SIZE bytes, all different
//   duplicates_bench find DIR                              seconds of a deep scan and the search
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "core/history/history.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules_file.h"
#include "core/sort/sort_session.h"

namespace {

using Clock = std::chrono::steady_clock;

bool write(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Every (FILES / DUPLICATES)th file holds the bytes of the file before it, in another folder.
int generate(const QString& dir, int files, int folders, int duplicates) {
    const int every = std::max(1, files / std::max(1, duplicates));
    const int per_folder = files / folders;
    static const char* const extensions[] = {".jpg", ".png", ".txt", ".pdf", ".mp4", ".zip", ""};
    for (int n = 0; n < files; ++n) {
        const QString folder = dir + QStringLiteral("/folder%1").arg(n / per_folder);
        if (n % per_folder == 0) {
            QDir().mkpath(folder);
        }
        const int content = n % every == every - 1 ? n - 1 : n;
        const QByteArray text = "content of file " + QByteArray::number(content) + "\n";
        if (!write(folder + QStringLiteral("/file%1%2").arg(n).arg(extensions[n % 7]), text)) {
            return 1;
        }
    }
    return 0;
}

int one_size(const QString& dir, int files, int size) {
    QDir().mkpath(dir);
    std::mt19937_64 random(42);
    QByteArray content(size, '\0');
    for (int n = 0; n < files; ++n) {
        for (char& byte : content) {
            byte = static_cast<char>(random());
        }
        if (!write(dir + QStringLiteral("/same%1.bin").arg(n), content)) {
            return 1;
        }
    }
    return 0;
}

int find(const QString& dir) {
    const RuleStore rules(default_rules_file());
    History history(History::default_folder());
    const SortSession session(rules, history, RunKind::window);
    const auto start = Clock::now();
    QList<FileItem> files = session.list(dir, true, {}).files;
    (void)session.find_duplicates(files, SortTarget{dir}, {});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto marked = std::count_if(files.begin(), files.end(), [](const FileItem& item) {
        return !item.duplicate_of().isEmpty();
    });
    std::printf("%.4f %lld\n", seconds, static_cast<long long>(marked));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string mode = argv[1];
    const QString dir = QString::fromLocal8Bit(argv[2]);
    if (mode == "generate" && argc == 6) {
        return generate(dir, std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]));
    }
    if (mode == "one-size" && argc == 5) {
        return one_size(dir, std::stoi(argv[3]), std::stoi(argv[4]));
    }
    if (mode == "find") {
        return find(dir);
    }
    return 2;
}
