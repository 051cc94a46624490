#include <gtest/gtest.h>

#include "core/model/file_item.h"

namespace {

// A record's rarer facts live in a block its copies share: a change to one copy must never show
// in another, whichever fact changes.
TEST(FileItemTest, CopiesKeepTheirOwnFacts) {
    FileItem original("/d/a.xml", "a.xml", ".xml", 3, "文档", "文档");
    original.set_duplicate_of("/d/b.xml");
    const auto facts = std::make_shared<const ContentFacts>();
    const struct {
        const char* fact;
        void (*change)(FileItem&);
    } changes[] = {
        {"native_path", [](FileItem& item) { item.set_native_path(NativePath(3, 'x')); }},
        {"duplicate_of", [](FileItem& item) { item.set_duplicate_of({}); }},
        {"given_name", [](FileItem& item) { item.set_given_name("c.xml"); }},
        {"content", [](FileItem& item) { item.set_content(std::make_shared<ContentFacts>()); }},
        {"invoice_xml", [](FileItem& item) { item.set_invoice_xml(true); }},
        {"camera_folder", [](FileItem& item) { item.set_camera_folder(true); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.fact);
        FileItem copy = original;
        change.change(copy);
        EXPECT_TRUE(original.native_path().empty());
        EXPECT_EQ(original.duplicate_of(), "/d/b.xml");
        EXPECT_TRUE(original.given_name().isEmpty());
        EXPECT_EQ(original.content(), nullptr);
        EXPECT_FALSE(original.invoice_xml());
        EXPECT_FALSE(original.camera_folder());
    }
    FileItem plain("/d/c.txt", "c.txt", ".txt", 1, "文档", "文档");
    plain.set_content(facts);
    plain.set_native_path(NativePath(1, 'y'));
    EXPECT_EQ(plain.content(), facts);
    EXPECT_EQ(plain.native_path(), NativePath(1, 'y'));
    EXPECT_TRUE(plain.duplicate_of().isEmpty());
}

// A hundred thousand records are held at once (the preview, the plan, a run): what each costs
// beside its strings is kept small, the rarer facts behind one pointer.
TEST(FileItemTest, ARecordStaysSmall) {
    EXPECT_LE(sizeof(FileItem), 160u);
}

}  // namespace
