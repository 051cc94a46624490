// Test main for the widget tests: a real application object on the offscreen platform.
#include <gtest/gtest.h>

#include "core/platform/regex_jit.h"
#include "gui/app/application.h"
#include "gui/app/screen_fit.h"
#include "support/gui_test.h"

int main(int argc, char** argv) {
    match_expressions_without_jit();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    OrdvaleApplication app(argc, argv);
    configure_application(app);
    set_available_area_for_tests(TEST_DESKTOP);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
