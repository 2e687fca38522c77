// gtest main for logic and painting tests: the framework runs on Qt's
// offscreen platform, so no display is needed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rbframework/Runtime.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    if (!rb::StartRuntime(argc, argv)) return 1;
    int rc = RUN_ALL_TESTS();
    rb::StopRuntime();
    return rc;
}
