// Looking for similar photos, and the photos it is measured on; bench/run drives it.
//   similar_bench generate DIR COUNT thumbnails|plain  COUNT photos of 1600 × 1200, each with a
//                                                      160 × 120 Exif thumbnail or none
//   similar_bench search DIR                           seconds of the search over DIR's photos
//                                                      (listed first, no cache), and the photos
//   similar_bench heads DIR                            seconds of reading each photo's first
//                                                      64 KiB, and the photos
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/history/history.h"
#include "core/platform/native_path.h"
#include "core/platform/read_only_file.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules_file.h"
#include "core/similar/similar_search.h"
#include "core/sort/sort_session.h"
#include "support/photo_files.h"

namespace {

int generate(const QString& dir, int count, bool thumbnails) {
    QDir().mkpath(dir);
    for (int n = 0; n < count; ++n) {
        const QImage photo = scene(n, QSize(1600, 1200));
        const QByteArray bytes = thumbnails ? camera_jpeg(photo, 85) : jpeg_of(photo, 85);
        if (!bench::write(dir + QStringLiteral("/IMG_%1.jpg").arg(n, 5, 10, QLatin1Char('0')),
                          bytes)) {
            std::fprintf(stderr, "cannot write into %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}

QList<FileItem> photos_in(const QString& dir) {
    const RuleStore rules(default_rules_file());
    History history(History::default_folder());
    const SortSession session(rules, history, RunKind::window);
    return session.list(dir, false, {}).files;
}

int search(const QString& dir) {
    QList<FileItem> files = photos_in(dir);
    const auto start = bench::Clock::now();
    (void)find_similar(files, SimilarSearch{});
    std::printf("%.4f %lld\n", bench::seconds_since(start), static_cast<long long>(files.size()));
    return 0;
}

int heads(const QString& dir) {
    const QList<FileItem> files = photos_in(dir);
    std::vector<char> head(64 * 1024);
    const auto start = bench::Clock::now();
    for (const FileItem& item : files) {
        const ReadOnlyFile file(to_native(item.path));
        (void)file.read_at(0, head.data(), static_cast<qint64>(head.size()));
    }
    std::printf("%.4f %lld\n", bench::seconds_since(start), static_cast<long long>(files.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    // Image plugins, without a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string mode = argv[1];
    const QString dir = QString::fromLocal8Bit(argv[2]);
    if (mode == "generate" && argc == 5) {
        return generate(dir, std::stoi(argv[3]), std::string(argv[4]) == "thumbnails");
    }
    if (mode == "search") {
        return search(dir);
    }
    if (mode == "heads") {
        return heads(dir);
    }
    return 2;
}
