#include <gtest/gtest.h>

#include <QStringList>

#include "cli/progress_line.h"

namespace {

// Reports every 10 ms for a second: about ten lines, the first and the last among them, each
// rewriting the one before, and the line wiped at the end.
TEST(ProgressLineTest, RewritesInPlaceTenTimesASecondAtMost) {
    QStringList written;
    qint64 now = 0;
    {
        ProgressLine line([&written](const QString& text) { written.append(text); },
                          [&now] { return now; });
        for (int current = 1; current <= 100; ++current, now += 10) {
            line.show(current, 100);
        }
    }
    ASSERT_GE(written.size(), 3);
    EXPECT_LE(written.size(), 10 + 2) << "ten a second, plus the last and the wipe";
    EXPECT_EQ(written.first(), "\r正在处理: 1/100");
    EXPECT_TRUE(written.at(written.size() - 2).startsWith("\r正在处理: 100/100"));
    EXPECT_EQ(written.last().trimmed(), "") << "the line is taken away";
    EXPECT_TRUE(written.last().startsWith('\r') && written.last().endsWith('\r'));
}

}  // namespace
