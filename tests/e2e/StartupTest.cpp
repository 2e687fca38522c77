// The real program under its own virtual X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// One start of the program: its X server, the program, its settings folder,
// its number (from 0) and the moment it was started.
struct Start {
    std::unique_ptr<XvfbServer>& server;
    VizorbProcess& program;
    const std::string& config;
    int number;
    std::chrono::steady_clock::time_point at;
};

// Runs `starts` starts of the program, `together` at a time, each on an X
// server of its own made by makeServer and with a settings folder of its
// own. While a round runs, each of passes looks at each of its starts in
// turn.
// Starts side by side load the machine as a busy desktop's start-up does,
// which is when races in connecting to the server show.
void StartRounds(int starts, int together, const std::function<std::unique_ptr<XvfbServer>()>& makeServer,
                 const std::vector<std::function<void(const Start&)>>& passes) {
    for (int first = 0; first < starts; first += together) {
        const int n = std::min(together, starts - first);
        std::vector<std::string> configs;
        std::vector<std::unique_ptr<XvfbServer>> servers;
        std::vector<std::unique_ptr<VizorbProcess>> programs;
        std::vector<std::chrono::steady_clock::time_point> at;
        for (int i = 0; i < n; ++i) {
            servers.push_back(makeServer());
            configs.push_back(MakeTempDir("vizorb-e2e"));
        }
        for (int i = 0; i < n; ++i) {
            at.push_back(std::chrono::steady_clock::now());
            programs.push_back(std::make_unique<VizorbProcess>(*servers[i], configs[i]));
        }
        for (const auto& pass : passes)
            for (int i = 0; i < n; ++i) {
                SCOPED_TRACE("start " + std::to_string(first + i));
                pass(Start{servers[i], *programs[i], configs[i], first + i, at[i]});
            }
        programs.clear();
        servers.clear();
        for (const std::string& c : configs) RemoveTree(c);
    }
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

TEST_F(Startup, ClosingThePanelQuitsAndSavesItsSettings) {
    XvfbServer x;
    const std::string file = config + "/vizorb2.plist";
    WriteFile(file, "120\n40\nLargest\nRect\n");
    VizorbProcess p(x, config);
    ASSERT_TRUE(WaitFor([&] { return x.Run("xdotool search --onlyvisible --name '^Vz$' >/dev/null") == 0; }))
        << p.Stderr();
    usleep(500000);  // the first lens is being built
    WriteFile(file, "120\n40\nLargest\nRect\nmarker\n");
    // The close button of a window manager asks the window to close.
    ASSERT_TRUE(x.CloseWindow("Vz"));
    EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
    EXPECT_EQ(ReadFile(file), "120\n40\nLargest\nRect\n");
    EXPECT_EQ(p.Stderr().find("unhandled"), std::string::npos) << p.Stderr();
}

// Qt has nothing to paint with on a screen whose pixels index a colour map:
// the program says so before it makes any window, and writes nothing.
TEST_F(Startup, AScreenItCannotDrawOnIsRefusedInOneLine) {
    struct Case {
        int depth;
        bool refused;
    };
    for (const Case c : {Case{8, true}, Case{15, false}, Case{16, false}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        XvfbServer x(640, 480, c.depth);
        VizorbProcess p(x, config);
        const std::string file = config + "/vizorb2.plist";
        if (c.refused) {
            EXPECT_EQ(p.Wait(10), 1) << p.Stderr();
            const std::string err = p.Stderr();
            EXPECT_EQ(countLines(err), 1) << err;
            EXPECT_NE(err.find("PseudoColor at depth 8"), std::string::npos) << err;
            EXPECT_NE(err.find("TrueColor"), std::string::npos) << err;
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            EXPECT_TRUE(WaitFor([&] { return ReadFile(file) == "50\n10\nSlight\nCircle\n"; })) << p.Stderr();
            EXPECT_TRUE(p.Running()) << p.Stderr();
            p.Signal(SIGTERM);
            EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
            std::filesystem::remove(file);
        }
    }
}

// A bare X server resets whenever its last client leaves (Xvfb without
// -noreset; xinit or startx with Vizorb as the only client). Vizorb is the
// only client here: every start comes up, with no message from Qt.
TEST_F(Startup, ItComesUpOnAServerThatResetsWhenItsLastClientLeaves) {
    const auto server = [] {
        return std::make_unique<XvfbServer>(1280, 1024, 24, std::vector<std::string>{},
                                            XvfbServer::Reset::WhenLastClientLeaves);
    };
    const auto cameUp = [](const Start& s) {
        // The settings file is written by the application's Open, once Qt
        // has its connection; until then nothing else may connect.
        const std::string file = s.config + "/vizorb2.plist";
        EXPECT_TRUE(WaitFor([&] { return !s.program.Running() || ReadFile(file) == "50\n10\nSlight\nCircle\n"; }));
        ASSERT_TRUE(s.program.Running()) << "status " << s.program.Wait(0) << ": " << s.program.Stderr();
        EXPECT_TRUE(WaitFor([&] { return s.server->Run("xdotool search --onlyvisible --name '^Vz$' >/dev/null") == 0; }))
            << s.program.Stderr();
        s.program.Signal(SIGTERM);
        EXPECT_EQ(s.program.Wait(10), 0) << s.program.Stderr();
    };
    StartRounds(40, 8, server, {cameUp});
}

// The X server goes away while Qt connects to it and sets up its screens:
// the program says so in its own one line (or in none), not in Qt's lines
// with an abort, nor by a crash inside Qt's set-up, and ends with status 1.
TEST_F(Startup, LosingTheXServerWhileQtConnectsEndsWithItsOwnLineAndStatusOne) {
    // 0 to 119 ms after the start, in steps of 2 ms, where Qt's set-up
    // lies; a round's servers are ended 15 ms apart, one after another (an
    // end that takes longer puts the next ones off).
    const auto delayMs = [](const Start& s) { return (s.number % 8) * 15 + (s.number / 8) * 2; };
    const auto endServer = [&](const Start& s) {
        std::this_thread::sleep_until(s.at + std::chrono::milliseconds(delayMs(s)));
        s.server.reset();
    };
    const auto ended = [&](const Start& s) {
        const int status = s.program.Wait(10);
        const std::string err = s.program.Stderr();
        SCOPED_TRACE("server ended after " + std::to_string(delayMs(s)) + " ms: status " + std::to_string(status) +
                     ", standard error:\n" + err);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err.find("platform plugin"), std::string::npos);
        for (const std::string& line : VizorbLines(err))
            EXPECT_EQ(line.rfind("vizorb: cannot open X display \":", 0), 0u);
    };
    // A start whose server has ended must find none: on a number taken
    // again by the server of a test alongside, it would come up there.
    const auto server = [] {
        return std::make_unique<XvfbServer>(1280, 1024, 24, std::vector<std::string>{}, XvfbServer::Reset::Never,
                                            XvfbServer::Number::Apart);
    };
    StartRounds(64, 8, server, {endServer, ended});
}

// A fault inside Qt's set-up while the server is up is a crash like any
// other, not taken for a display that went away.
TEST_F(Startup, AFaultWhileQtConnectsToALiveServerIsStillACrash) {
    XvfbServer x;
    std::map<std::string, std::string> env{{"LD_PRELOAD", FAULT_WHILE_CONNECTING}};
    // The sanitizer build reports the fault on standard error here, where
    // the test reads it; a preloaded library comes before its runtime.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env["ASAN_OPTIONS"] = std::string(asan) + ":verify_asan_link_order=0:log_path=stderr";
    VizorbProcess p(x, config, env);
    const int status = p.Wait(10);
    const std::string err = p.Stderr();
    EXPECT_TRUE(status == 128 + SIGSEGV || err.find("AddressSanitizer: SEGV") != std::string::npos)
        << "status " << status << ": " << err;
    EXPECT_EQ(err.find("cannot open X display"), std::string::npos) << err;
    EXPECT_EQ(x.Run("xdotool getmouselocation >/dev/null"), 0);  // the server was up all along
}

// The X server goes away under the running program, in whatever it is
// doing: the program ends with status 1, not by a signal, and the settings
// file keeps what the last save wrote.
TEST_F(Startup, LosingTheXServerEndsWithStatusOneAndKeepsTheSettings) {
    const std::string settings = "50\n10\nLargest\nCircle\n";
    struct State {
        const char* name;
        std::function<bool(const XvfbServer&)> reach;
    };
    // The lens shows its prompt at (300, 300); its centre is 150 further.
    const auto lensUp = [](const XvfbServer& x) {
        return WaitFor([&] { return x.Pixel(450, 350) == 0xE6E6E6; });
    };
    const State states[] = {
        {"idle", lensUp},
        {"dragging the lens",
         [&](const XvfbServer& x) {
             if (!lensUp(x)) return false;
             x.MoveMouse(450, 350);
             x.MouseDown();
             for (int i = 1; i <= 5; ++i) x.MoveMouse(450 + 8 * i, 350 + 4 * i);
             return true;
         }},
        {"capturing after the release",
         [&](const XvfbServer& x) {
             if (!lensUp(x)) return false;
             x.Drag(450, 350, 500, 380, 3);
             return true;
         }},
        {"the update check's window and its message open",
         [&](const XvfbServer& x) {
             if (!lensUp(x)) return false;
             // "Check Now" from the "Check for Update" menu, with the keyboard
             // from the "Vizorb" menu, which opens over the panel's menu bar.
             x.Click(40, 39);
             usleep(300000);
             x.Run("xdotool key Right");
             usleep(300000);
             x.Run("xdotool key Down Down Return");
             // The version window opens at (20, 70), below the panel's foot.
             if (!WaitFor([&] { return x.Pixel(100, 165) != 0; }, 5)) return false;
             // Its button "Check for Updates".
             x.Click(95, 141);
             return WaitFor([&] { return x.Run("xdotool search --onlyvisible --name '^Update$' >/dev/null") == 0; }, 5);
         }},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        const std::string file = config + "/vizorb2.plist";
        WriteFile(file, settings);
        auto x = std::make_unique<XvfbServer>();
        VizorbProcess p(*x, config, {{"VIZORB_UPDATE_URL", "http://127.0.0.1:9/update.plist"}});
        ASSERT_TRUE(state.reach(*x)) << p.Stderr();
        x.reset();  // the server ends, and every connection to it with it
        EXPECT_EQ(p.Wait(10), 1) << p.Stderr();
        EXPECT_EQ(ReadFile(file), settings);
        EXPECT_EQ(p.Stderr().find("unhandled"), std::string::npos) << p.Stderr();
    }
}

// Standard error is a pipe whose reader has gone (a log viewer closed, say):
// the messages of start-up and of the lost server go nowhere, and the
// program still ends as it should.
TEST_F(Startup, AStandardErrorNobodyReadsEndsNothingEarly) {
    const std::string status = config + "/status";
    auto x = std::make_unique<XvfbServer>();
    const std::string cmd = "DISPLAY=" + x->Display() + " XDG_CONFIG_HOME=" + config + " bash -c '{ " + VizorbPath() +
                            "; echo $? >" + status + "; } 2>&1 >/dev/null | true' &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(config + "/vizorb2.plist") == "50\n10\nSlight\nCircle\n"; }));
    x.reset();
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(status).empty(); }));
    EXPECT_EQ(ReadFile(status), "1\n") << "128 + 13: ended by SIGPIPE";
}
