// Benchmarks of the rules beyond the extension and their baselines; bench/run drives them.
//   rules_bench generate-unknown DIR N     N files without an extension, of common types
//   rules_bench generate-photos DIR N      N JPEGs of 80 KiB with an Exif date
//   rules_bench generate-named DIR N       N documents whose names carry a date, as people write
//   them rules_bench read-heads DIR BYTES       seconds of reading the first BYTES of every file
//                                          (open, read, close: the physical bound)
//   rules_bench recognise DIR              seconds of recognising every file's type by content
//   rules_bench generate-crafted DIR N     N HEICs whose Exif item names 600 KB 65,535 times
//   rules_bench dates DIR [SUFFIX]         seconds of reading every file's date taken (and how
//                                          many had one; every one must, but for crafted files)
//   rules_bench scan-rules DIR RULES       seconds of a deep scan under the rules file RULES
//   rules_bench scan-rules-again DIR RULES the same, timing a second scan in the same process
//   rules_bench move-rules DIR RULES HISTORY  seconds of a scan and a move run of DIR into itself
//                                          under RULES (its names by template, say)
#include <QDate>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/history/history.h"
#include "core/platform/native_path.h"
#include "core/rules/rule_store.h"
#include "core/rules/rules.h"
#include "core/rules/rules_file.h"
#include "core/scan/date_taken.h"
#include "core/scan/destinations.h"
#include "core/sort/sort_session.h"
#include "support/media_files.h"

#include "bench_support.h"

namespace {

using bench::Clock;
using bench::seconds_since;

using bench::write;

int generate_unknown(const QString& dir, int count) {
    QDir().mkpath(dir);
    const QByteArray heads[] = {
        jpeg_with_date("2019:07:14 10:20:30"),
        QByteArray("\x89PNG\r\n\x1A\n", 8),
        QByteArray("%PDF-1.7\n"),
        QByteArray("PK\x03\x04", 4),
        QByteArray("plain notes\n"),
        mp4_made_at(1563100000),
        QByteArray("\x00\x01\x02\x03", 4),
    };
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = heads[i % std::size(heads)];
        bytes += QByteArray(8192 - bytes.size() % 8192, i % std::size(heads) == 4 ? 'a' : '\0');
        if (!write(QStringLiteral("%1/file%2").arg(dir).arg(i), bytes)) {
            return 1;
        }
    }
    return 0;
}

int generate_photos(const QString& dir, int count) {
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        // Each of its own moment and bytes, as a camera's are.
        QByteArray bytes = jpeg_with_date(QStringLiteral("2019:07:14 %1:%2:%3")
                                              .arg(10 + i / 3600 % 10, 2, 10, QLatin1Char('0'))
                                              .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                              .arg(i % 60, 2, 10, QLatin1Char('0'))
                                              .toLatin1());
        bytes += QByteArray::number(i);
        bytes += QByteArray(80 * 1024 - bytes.size(), '\x55');
        if (!write(QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(i), bytes)) {
            return 1;
        }
    }
    return 0;
}

int generate_named(const QString& dir, int count) {
    QDir().mkpath(dir);
    const char* const forms[] = {"发票-2023-12 第%1号.pdf", "会议纪要 2023-05-08 %1.docx",
                                 "scan_2023_05_08_%1.pdf", "2023年5月8日 报告 %1.docx",
                                 "报告%1 无日期.docx"};
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(forms[i % 5]).arg(i);
        if (!write(QStringLiteral("%1/%2").arg(dir, name), "x")) {
            return 1;
        }
    }
    return 0;
}

int generate_crafted(const QString& dir, int count) {
    QDir().mkpath(dir);
    const QByteArray bytes = heic_with_many_extents(1, 65535, 600 * 1024, false);
    for (int i = 0; i < count; ++i) {
        if (!write(QStringLiteral("%1/crafted_%2.heic").arg(dir).arg(i), bytes)) {
            return 1;
        }
    }
    return 0;
}

QStringList files_of(const QString& dir) {
    QStringList paths;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        paths.append(dir + QLatin1Char('/') + name);
    }
    return paths;
}

double read_heads(const QString& dir, qint64 bytes) {
    const QStringList paths = files_of(dir);
    std::vector<char> buffer(static_cast<size_t>(bytes));
    const auto start = Clock::now();
    for (const QString& path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        for (qint64 got = 0; got < bytes;) {
            const ssize_t n = ::read(fd, buffer.data() + got, static_cast<size_t>(bytes - got));
            if (n <= 0) {
                break;
            }
            got += n;
        }
        ::close(fd);
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string mode = argv[1];
    const QString dir = QString::fromLocal8Bit(argv[2]);
    if (mode == "generate-unknown") {
        return generate_unknown(dir, std::stoi(argv[3]));
    }
    if (mode == "generate-photos") {
        return generate_photos(dir, std::stoi(argv[3]));
    }
    if (mode == "generate-named") {
        return generate_named(dir, std::stoi(argv[3]));
    }
    if (mode == "generate-crafted") {
        return generate_crafted(dir, std::stoi(argv[3]));
    }
    if (mode == "read-heads") {
        std::printf("%.4f\n", read_heads(dir, std::stoll(argv[3])));
        return 0;
    }
    if (mode == "recognise") {
        const RuleStore rules{default_rules_file()};
        History history(History::default_folder());
        QList<FileItem> files =
            SortSession(rules, history, RunKind::window).list(dir, false, {}).files;
        const CustomRuleMap none;
        RuleBook book(none);
        const auto start = Clock::now();
        recognise_types(files, *book.snapshot(), {});
        std::printf("%.4f %lld\n", seconds_since(start), static_cast<long long>(files.size()));
        return 0;
    }
    if (mode == "dates") {
        const QStringList paths = files_of(dir);
        const QString suffix = argc > 3 ? QString::fromLatin1(argv[3]) : QStringLiteral(".jpg");
        const QDate latest = QDate::currentDate().addDays(1);
        int found = 0;
        const auto start = Clock::now();
        for (const QString& path : paths) {
            found += content_date(to_native(path), suffix, latest) ? 1 : 0;
        }
        std::printf("%.4f %d\n", seconds_since(start), found);
        return found == paths.size() || suffix == QStringLiteral(".heic") ? 0 : 1;
    }
    if (mode == "move-rules") {
        const RuleStore rules(QString::fromLocal8Bit(argv[3]));
        History history(QString::fromLocal8Bit(argv[4]));
        SortSession session(rules, history, RunKind::command_line);
        const auto start = Clock::now();
        const QList<FileItem> files = session.scan(dir, ScanOptions{}, {}).files;
        const SortResult result = session.run(files, SortTarget{dir}, RunOptions{}, {});
        std::printf("%.4f %d\n", seconds_since(start), result.success_count);
        return result.fail_count == 0 ? 0 : 1;
    }
    if (mode == "scan-rules" || mode == "scan-rules-again") {
        const RuleStore rules(QString::fromLocal8Bit(argv[3]));
        History history(History::default_folder());
        const SortSession session(rules, history, RunKind::window);
        if (mode == "scan-rules-again") {
            (void)session.scan(dir, ScanOptions{true, false}, {});
        }
        const auto start = Clock::now();
        const QList<FileItem> files = session.scan(dir, ScanOptions{true, false}, {}).files;
        std::printf("%.4f %lld\n", seconds_since(start), static_cast<long long>(files.size()));
        return 0;
    }
    return 2;
}
