#include "core/platform/app_info.h"
#include "support/temp_dir.h"

namespace {

TEST(AppInfoTable, NameAndVersion) {
    EXPECT_EQ(APP_INFO.name, "电脑Ordvale");
    EXPECT_EQ(APP_INFO.version, "1.0.0");
}

}  // namespace
