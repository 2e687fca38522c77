// The real program under its own virtual X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>

#include "Xvfb.h"

using namespace testsupport;

namespace {

class Startup : public ::testing::Test {
protected:
    void SetUp() override { config = MakeTempDir("vizorb-e2e"); }
    void TearDown() override { RemoveTree(config); }
    std::string config;
};

int countLines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace

TEST_F(Startup, TerminatedProgramExitsCleanlyAndSavesItsSettings) {
    XvfbServer x;
    VizorbProcess p(x, config);
    const std::string file = config + "/vizorb2.plist";
    ASSERT_TRUE(WaitFor([&] { return ReadFile(file) == "50\n10\nSlight\nCircle\n"; })) << p.Stderr();
    // The file is rewritten at quit: change it to see the rewrite.
    WriteFile(file, "50\n10\nSlight\nCircle\nmarker\n");
    usleep(500000);
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
    EXPECT_EQ(ReadFile(file), "50\n10\nSlight\nCircle\n");
    EXPECT_EQ(p.Stderr().find("unhandled"), std::string::npos) << p.Stderr();
}

TEST_F(Startup, InterruptQuitsThroughTheSameRoad) {
    XvfbServer x;
    WriteFile(config + "/vizorb2.plist", "120\n-40\nLargest\nRect\n");
    VizorbProcess p(x, config);
    usleep(1500000);
    p.Signal(SIGINT);
    EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
    EXPECT_EQ(ReadFile(config + "/vizorb2.plist"), "120\n-40\nLargest\nRect\n");
}

TEST_F(Startup, WithoutADisplayItSaysSoInOneLineAndFails) {
    std::string errFile = config + "/err.txt";
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME=" + config + " " +
                      VizorbPath() + " 2>" + errFile;
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st)) << "ended by a signal";
    EXPECT_NE(WEXITSTATUS(st), 0);
    std::string err = ReadFile(errFile);
    EXPECT_EQ(countLines(err), 1) << err;
    EXPECT_NE(err.find("display"), std::string::npos) << err;

    cmd = "env DISPLAY=:9999 XDG_CONFIG_HOME=" + config + " " + VizorbPath() + " 2>" + errFile;
    st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_NE(WEXITSTATUS(st), 0);
    EXPECT_EQ(countLines(ReadFile(errFile)), 1) << ReadFile(errFile);
}
