#include <gtest/gtest.h>

#include <QSet>

#include "core/model/clash_style.h"
#include "core/model/condition_rule.h"
#include "core/model/detail_entry.h"
#include "core/model/duplicates.h"
#include "core/model/run_summary.h"

namespace {

// Each table names every value of its enum once, under a word of its own that names it back.
template <typename E, std::size_t N>
void expect_whole(const EnumWord<E> (&table)[N], int values, const char* name) {
    SCOPED_TRACE(name);
    QSet<int> seen;
    QSet<QString> keys;
    for (const EnumWord<E>& row : table) {
        EXPECT_FALSE(seen.contains(static_cast<int>(row.value)));
        seen.insert(static_cast<int>(row.value));
        EXPECT_FALSE(QString::fromUtf8(row.text).isEmpty());
        if (*row.key == '\0') {
            continue;  // a value no file names (a kind not yet known)
        }
        EXPECT_FALSE(keys.contains(row.key)) << row.key;
        keys.insert(row.key);
        EXPECT_EQ(value_of_key(table, QString::fromLatin1(row.key)), row.value) << row.key;
    }
    EXPECT_EQ(seen.size(), values);
    EXPECT_FALSE(value_of_key(table, QStringLiteral("no such word")));
}

TEST(EnumWords, EveryTableNamesEveryValueOnce) {
    expect_whole(RUN_KINDS, 3, "RunKind");
    expect_whole(RUN_STATES, 4, "RunState");
    expect_whole(FILE_KINDS, 6, "FileKind");
    expect_whole(DATE_FOLDERS, 4, "DateFolders");
    expect_whole(DUPLICATE_CHOICES, 4, "DuplicateChoice");
    expect_whole(CLASH_STYLES, 1, "ClashStyle");
    expect_whole(OUTCOMES, 3, "Outcome");
    // The words files and journals already hold.
    EXPECT_EQ(key_of(DUPLICATE_CHOICES, DuplicateChoice::sort_as_usual), "keep");
    EXPECT_EQ(text_of(RUN_STATES, RunState::partly_undone), "部分已撤销");
    EXPECT_EQ(key_of(DATE_FOLDERS, DateFolders::year_month), "year_month");
}

}  // namespace
