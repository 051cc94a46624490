#include <QFileInfo>

#include <thread>

#include "core/rules/rule_store.h"
#include "core/rules/rules.h"
#include "core/rules/rules_file.h"
#include "support/temp_dir.h"

namespace {

class RuleStoreTest : public TempDirTest {};

// Every edit says whether the file was written: refused input changes nothing, a file that cannot
// be replaced leaves the change in force and gives why; the next good save writes it all.
TEST_F(RuleStoreTest, EachEditSaysWhetherItWasSaved) {
    RuleStore store(path("rules.json"));
    const Result<void> refused = store.edit_rule("图片", {}, "图片");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.code(), FailureCode::invalid);
    EXPECT_FALSE(QFileInfo::exists(path("rules.json"))) << "nothing written for refused input";

    mkdir("blocked.json");  // a folder where the file belongs
    RuleStore blocked(path("blocked.json"));
    testing::internal::CaptureStdout();
    const Result<void> unsaved = blocked.edit_rule("图片", {".jpg"}, "照片");
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(unsaved);
    EXPECT_EQ(unsaved.code(), FailureCode::not_written);
    EXPECT_FALSE(unsaved.error().isEmpty());
    EXPECT_EQ(blocked.category_of("a.jpg").first, "图片") << "the edit is in force";
    EXPECT_EQ(blocked.all_rules().at("图片").folder, "照片");

    EXPECT_TRUE(store.quick_add("设计", {"PSD", ".ai"}));
    const Result<bool> removed = store.remove_custom_rule(".ai");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
    EXPECT_EQ(read_rules_file(path("rules.json")).custom_rules.at("设计"), QStringList({".psd"}));
    EXPECT_TRUE(store.clear_custom_rules());
    EXPECT_TRUE(read_rules_file(path("rules.json")).custom_rules.empty());
    EXPECT_EQ(store.category_of("a.psd").first, "其他");
}

// Following the file: an edit this store could not write is not undone by reading the file
// again, its own writes are not read back, and a change another store wrote is read.
TEST_F(RuleStoreTest, FollowingTheFileKeepsAnUnwrittenEditAndTakesAnotherWriter) {
    RuleStore store(path("rules.json"));
    ASSERT_TRUE(store.quick_add("设计", {".psd"}));
    EXPECT_FALSE(store.reload_if_changed()) << "its own write is not read back";

    RuleStore other(path("rules.json"));
    ASSERT_TRUE(other.quick_add("模型", {".stl"}));
    EXPECT_TRUE(store.reload_if_changed());
    EXPECT_EQ(store.category_of("a.stl").first, "模型");

    mkdir("blocked.json");
    RuleStore blocked(path("blocked.json"));
    testing::internal::CaptureStdout();
    ASSERT_FALSE(blocked.quick_add("设计", {".psd"}));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(blocked.reload_if_changed());
    EXPECT_EQ(blocked.category_of("a.psd").first, "设计") << "the unwritten edit stays in force";
}

// The store's thread edits while another reads the published index: the reader sees the index
// before or after each edit, never one half made.
TEST_F(RuleStoreTest, AnotherThreadReadsTheIndexPublishedLast) {
    RuleStore store(path("rules.json"));
    std::atomic<bool> done = false;
    std::atomic<int> seen_new = 0;
    std::thread reader([&] {
        while (!done.load()) {
            const std::shared_ptr<const RuleIndex> index = store.snapshot();
            const auto [category, folder] = category_in(*index, ".qqq");
            EXPECT_TRUE(category == "其他" || (category == "新" && folder == "新"));
            seen_new += category == "新" ? 1 : 0;
        }
    });
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(store.quick_add("新", {".qqq"}));
        EXPECT_TRUE(store.clear_custom_rules());
    }
    EXPECT_TRUE(store.quick_add("新", {".qqq"}));
    while (seen_new.load() == 0) {
        std::this_thread::yield();
    }
    done = true;
    reader.join();
    EXPECT_EQ(category_in(*store.snapshot(), ".qqq").first, "新");
}

}  // namespace
